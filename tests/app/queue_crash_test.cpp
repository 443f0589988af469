// The queue survives its process being killed: a child process of the real app drains a queue of
// rows with images and is killed (SIGKILL) at several points; another child then drains the same
// data directory to the end. Every form reaches the server once, with every image; the database
// stays sound, and every form the server holds is in the local list of submitted forms. An image
// is recorded as sent when its answer arrives, and a drain that resumes a row asks the server which
// of its images it holds, so no image arrives twice either.
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "tests/support/platform_fakes.h"
#include "tests/support/service_fixture.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr int kRows = 12;
constexpr int kImages = 3;

class QueueCrashTest : public testing_support::ServiceTest {
 protected:
  pid_t spawnChild(const std::vector<std::string>& extra) {
    const auto user = testing_support::fixtureUser();
    std::vector<std::string> args = {QUEUE_DRAIN_CHILD, server->host(), user.email, user.password};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child reads its settings from its environment, as the app does: this one's, with the
    // child's own settings in place of any it has. The children use the real connectivity plugin.
    const std::vector<std::pair<std::string, std::string>> own = {{"VINTREL_DATA_DIR", dataDir().string()},
                                                                  {"VINTREL_CA_FILE", server->caFile()},
                                                                  {"VINTREL_CONNECTIVITY", "wifi"},
                                                                  {"VINTREL_PROBE_HOST", "localhost"}};
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const bool replaced =
          std::any_of(own.begin(), own.end(), [&](const auto& o) { return var.rfind(o.first + "=", 0) == 0; });
      if (!replaced) vars.push_back(var);
    }
    for (const auto& [name, value] : own) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, QUEUE_DRAIN_CHILD, nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }
  // The child's exit code, or -1 when it did not end within the hang limit.
  int waitChild(pid_t pid, std::chrono::seconds limit = testing_support::kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  // Starts a drain and kills it once `when` holds (polled every millisecond). Answers whether the
  // kill fell before the child ended on its own.
  bool drainAndKillWhen(const std::function<bool()>& when) {
    pid_t pid = spawnChild({"drain"});
    const auto end = std::chrono::steady_clock::now() + testing_support::kHangLimit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (when()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return true;
      }
      if (waitpid(pid, &status, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(1ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return true;
  }
  std::string sql(const std::string& statement) {
    const auto path = dataDir() / "databases" / "test.db";
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_exec(
          db, statement.c_str(),
          [](void* text, int columns, char** values, char**) {
            for (int i = 0; i < columns; ++i) *static_cast<std::string*>(text) += values[i] ? values[i] : "NULL";
            return 0;
          },
          &out, nullptr);
    }
    sqlite3_close(db);
    return out;
  }
  size_t formsStored() const { return server->submissions().size(); }
  size_t answersAsked() const {
    const auto log = server->requests();
    return static_cast<size_t>(
        std::count_if(log.begin(), log.end(), [](const auto& r) { return r.path == "/answers"; }));
  }
  size_t imagesStored() const { return server->uploads().size(); }
};

TEST_F(QueueCrashTest, KilledDrainsLoseNothingAndSendNoFormTwice) {
  ASSERT_EQ(waitChild(spawnChild({"fill", std::to_string(kRows), std::to_string(kImages), "32768"})), 0);
  const size_t formsBefore = formsStored(), imagesBefore = imagesStored();

  int kills = 0;
  // 1. The server has stored a form and holds its answer back: the child dies before it learns the id.
  auto hold = testing_support::answerLate(400);
  hold.times = 1;
  server->setBehaviour("/submit", hold);
  kills += drainAndKillWhen([&] { return formsStored() > formsBefore; });
  server->clearBehaviours();
  // 2. Kills while images are on their way, and 3. right after further forms were stored.
  for (size_t images : {imagesBefore + 4, imagesBefore + 11}) {
    kills += drainAndKillWhen([&] { return imagesStored() >= images; });
  }
  for (size_t forms : {formsStored() + 1, formsStored() + 2})
    kills += drainAndKillWhen([&] { return formsStored() >= forms; });
  // 3. The server has stored images and holds their answers back.
  auto holdUploads = testing_support::answerLate(1500);
  holdUploads.times = 2;
  server->setBehaviour("/upload", holdUploads);
  const size_t held = imagesStored() + 2;
  kills += drainAndKillWhen([&] { return imagesStored() >= held; });
  server->clearBehaviours();
  // 4. The server holds the answers of a submission back: the child dies while it reads them, and
  // the drain after it cannot read any answers at all.
  auto holdAnswers = testing_support::answerLate(1500);
  holdAnswers.times = 1;
  server->setBehaviour("/answers", holdAnswers);
  const size_t asked = answersAsked();
  kills += drainAndKillWhen([&] { return answersAsked() > asked; });
  server->setBehaviour("/answers", testing_support::answerWith(503, "busy", "text/plain"));
  const size_t formsThen = formsStored();
  kills += drainAndKillWhen([&] { return formsStored() >= formsThen + 2; });
  server->clearBehaviours();
  // 5. Kills at fixed times after the start, wherever the drain is then.
  for (auto delay : {150ms, 400ms}) {
    const auto at = std::chrono::steady_clock::now() + delay;
    kills += drainAndKillWhen([&] { return std::chrono::steady_clock::now() >= at; });
  }
  EXPECT_GE(kills, 5) << "most kills fell inside a drain";

  // The last drain runs to the end.
  ASSERT_EQ(waitChild(spawnChild({"drain"})), 0);
  EXPECT_EQ(sql("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM pending_submissions"), "0");

  // Every form once, each with every image.
  std::map<std::string, std::string> idByName;
  std::map<std::string, int> formCount;
  const auto submissions = server->submissions();
  for (size_t i = formsBefore; i < submissions.size(); ++i) {
    const auto name = submissions[i].payload["answers"]["fd_door_location"]["value"].get<std::string>();
    ++formCount[name];
    idByName[name] = submissions[i].record["submitted_form_id"].get<std::string>();
  }
  ASSERT_EQ(formCount.size(), static_cast<size_t>(kRows)) << "no form lost";
  for (const auto& [name, n] : formCount) EXPECT_EQ(n, 1) << name << " reached the server " << n << " times";
  std::map<std::string, std::map<std::string, int>> imagesOf;
  for (const auto& u : server->uploads()) ++imagesOf[u.submittedFormId][u.clientFileName];
  int duplicatedImages = 0;
  for (const auto& [name, id] : idByName) {
    const auto& files = imagesOf[id];
    EXPECT_EQ(files.size(), static_cast<size_t>(kImages)) << name << " has every image";
    for (const auto& [file, n] : files) duplicatedImages += n - 1;
  }
  // Uploads go only to ids the server gave.
  size_t orphans = 0;
  std::set<std::string> ids;
  for (const auto& [name, id] : idByName) ids.insert(id);
  for (size_t i = imagesBefore; i < server->uploads().size(); ++i)
    orphans += !ids.count(server->uploads()[i].submittedFormId);
  EXPECT_EQ(orphans, 0u);
  EXPECT_EQ(duplicatedImages, 0) << "no image reached the server twice";
  // Every form the server holds is in the local history.
  for (const auto& [name, id] : idByName)
    EXPECT_EQ(sql("SELECT COUNT(*) FROM submitted_forms WHERE submitted_form_id = '" + id + "'"), "1") << name;
  // Copies of sent images are gone from the folder of unsent files.
  size_t leftCopies = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dataDir() / "unsent_files"))
    ++leftCopies;
  EXPECT_EQ(leftCopies, 0u);
  RecordProperty("kills", kills);
  RecordProperty("duplicated_images", duplicatedImages);
  std::printf("queue crash test: %d kills, %d forms, 0 forms twice, %d images uploaded twice\n", kills, kRows,
              duplicatedImages);
}

}  // namespace
