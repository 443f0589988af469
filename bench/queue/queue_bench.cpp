// Sends 200 queued forms with three 1 MB images each to the dev server on 127.0.0.1 through the
// submission queue's clearCache, and reports the total time, the time per row and how much the
// app's peak memory grew during the run. The server runs as a child process, so only the app is
// measured; the database, preferences and connectivity are the real plugins.
//
// In the same run the curl peer sends the same requests with the curl command (one "/submit",
// then the three uploads in parallel, a new process and TLS handshake per request), and the queue
// runs once more with 2,000 rows already in "submitted_forms". The summary prints rows per second
// of the app and of curl, their ratio, and how much the time per row grew with the full table.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/BLoCs/app_bloc.h"
#include "bench/support/dev_server_child.h"
#include "bench/support/signed_session.h"
#include "tests/support/service_plugins.h"

namespace {

namespace fs = std::filesystem;
// Every count below derives from these three: 200 rows of 3 images make 600 image files and 600
// uploads per send, each image 1,048,576 bytes.
constexpr int kRows = 200;
constexpr int kImagesPerRow = 3;
constexpr size_t kImageSize = 1u << 20;

using bench_support::resetPeak;
using bench_support::statusKb;

// Shared by all three benchmarks through the `session` pointer, so state carries from one to the
// next: the image files, the signed-in container and whatever rows the earlier runs left in the
// database.
struct Session : bench_support::Signed {
  // File paths in creation order; row r owns entries 3r, 3r+1 and 3r+2 (row 5 uses image15 to
  // image17).
  std::vector<std::string> images;
  // The largest peak-resident growth, in kB, over every timed queue run; the full-table runs also
  // raise it, so main's printed figure covers those too.
  long peakGrowthKb = 0;

  Session() : Signed("queue-bench") {
    // Every row has its own three image files, as photos taken for different forms would be.
    std::string block(kImageSize, '\0');
    // Each file gets the same fixed, non-constant byte pattern; separate files give each row its
    // own paths, as the comment above says.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    fs::create_directories(home / "images");
    for (int i = 0; i < kRows * kImagesPerRow; ++i) {
      auto path = home / "images" / ("image" + std::to_string(i) + ".png");
      std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
      images.push_back(path.string());
    }
    // Set before signIn, because the plugins are registered during the sign-in with these
    // settings.
    settings.connectivity = "wifi";
    settings.probeHost = "localhost";
    engine::OutputCapture quiet;
    signIn(testing_support::registerServiceAndLinkPlugins);
    // The sign-in's own loads (forms, sites, submitted forms) finish before the runs.
    while (!container->databaseBloc->getDatabase()) settleFor(std::chrono::milliseconds(50));
    // A fixed pause for the remaining sign-in loads; nothing is checked after it.
    settleFor(std::chrono::milliseconds(1500));
  }

  // Refills the pending queue before every timed send, since a successful sendAll leaves it empty.
  void fillQueue() {
    engine::OutputCapture quiet;
    auto database = *container->databaseBloc->getDatabase();
    for (int r = 0; r < kRows; ++r) {
      app::PendingSubmissionData row;
      row.formId = "fire_door_inspection";
      row.formName = "Fire Door Inspection";
      row.formType = "single_page";
      row.mappedAnswers = engine::Json{
          {"fd_door_location", {{"value", "FD-" + std::to_string(r)}, {"attachments", engine::Json::array()}}}};
      row.submissionTime = "2026-05-04T10:11:12.000";
      row.latitude = -33.86;
      row.longitude = 151.2;
      engine::Json images = engine::Json::object();
      // The first image of row r is the signature; the other two are distinct keys (fd_photos1,
      // fd_photos2) under the shared question id fd_photos, because one key per upload is needed
      // in the object.
      images["fd_sign"] = {{"path", this->images[r * kImagesPerRow]}, {"question_id", "fd_sign"}};
      for (int i = 1; i < kImagesPerRow; ++i)
        images["fd_photos" + std::to_string(i)] = {{"path", this->images[r * kImagesPerRow + i]},
                                                   {"question_id", "fd_photos"},
                                                   {"defect_id", nullptr},
                                                   {"signature_id", nullptr}};
      row.imagesToUpload = images;
      // Inserts run one at a time, each awaited, and all of this sits outside the timed region.
      wait(app::PendingSubmissionData::insertPendingSubmission(row, database));
    }
  }

  // Rows already submitted, as a long-used device holds them.
  void fillSubmittedForms(int rows) {
    engine::OutputCapture quiet;
    auto database = *container->databaseBloc->getDatabase();
    // The recursive CTE yields i = 1..rows, giving ids bench-1..bench-2000; OR REPLACE makes a
    // repeat fill overwrite rather than add. The eight selected values must match the table's
    // column order.
    wait(database.execute(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        "INSERT OR REPLACE INTO submitted_forms SELECT 'bench-' || i, 'fire_door_inspection', 'Fire Door Inspection', "
        "'Jordan Lee', '{\"fd_door_location\":{\"value\":\"FD\",\"attachments\":[]}}', "
        "'2026-05-04T10:11:12.000', 'single_page', 1 FROM n",
        engine::Json::array({rows})));
  }

  // The curl command for the same requests: for each row one "/submit", then its three uploads in
  // parallel, each a process of its own.
  bool sendAllWithCurl() {
    // Requires a signed-in session; userId and token are dereferenced without checks.
    const auto& session = *container->loginBloc->getSessionDetails();
    std::string version;
    {
      engine::OutputCapture quiet;
      // Fetched once per send, inside the curl benchmark's timed region, so its cost counts toward
      // the curl figure.
      version = wait(container->apiBloc->getAppVersion());
    }
    const std::vector<std::string> headers = {"-H", "user-id: " + *session.userId(),
                                              "-H", "authorization: " + *session.token(),
                                              "-H", "app-version: " + version};
    // One file is rewritten for every row; this is safe because the submit for that row finishes
    // before the next write.
    const fs::path payloadFile = home / "payload.json";
    for (int r = 0; r < kRows; ++r) {
      std::ofstream(payloadFile) << engine::Json{
          {"form_id", "fire_door_inspection"},
          {"answers",
           {{"fd_door_location", {{"value", "FD-" + std::to_string(r)}, {"attachments", engine::Json::array()}}}}},
          {"submit_time", "2026-05-04T10:11:12.000"},
          {"latitude", -33.86},
          {"longitude", 151.2}}.dump();
      std::vector<std::string> submit = {
          "curl", "-sS", "--cacert", server.caFile, "-X", "POST", "https://" + server.host + "/submit"};
      submit.insert(submit.end(), headers.begin(), headers.end());
      for (const char* a : {"-H", "content-type: text/plain; charset=utf-8", "--data-binary"}) submit.push_back(a);
      submit.push_back("@" + payloadFile.string());
      // Parsing without exceptions turns unreadable output into a discarded value, which fails
      // is_object and ends the send as a failure.
      const auto answer = engine::Json::parse(runCapturing(submit), nullptr, false);
      if (!answer.is_object() || !answer.contains("submitted_form_id")) return false;
      const std::string id = answer["submitted_form_id"].get<std::string>();
      std::vector<pid_t> uploads;
      for (int i = 0; i < kImagesPerRow; ++i) {
        std::vector<std::string> upload = {
            "curl",
            "-sS",
            "-o",
            "/dev/null",
            "--cacert",
            server.caFile,
            "-F",
            "photo_upload=@" + images[r * kImagesPerRow + i] + ";type=application/octet-stream",
            "https://" + server.host + "/upload?image=true&submitted_form_id=" + id +
                "&question_id=" + (i == 0 ? "fd_sign" : "fd_photos")};
        upload.insert(upload.end(), headers.begin(), headers.end());
        // Passing -1 keeps the child's stdout; the response body goes to /dev/null through -o. All
        // three uploads run at once and are reaped below.
        uploads.push_back(spawn(upload, -1));
      }
      for (pid_t pid : uploads) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
      }
    }
    return true;
  }

  // The program is looked up as "curl" on PATH whatever args[0] says; the argv pointers borrow
  // from args only for the call.
  static pid_t spawn(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    pid_t pid = -1;
    // On failure the file actions are not destroyed before the throw.
    if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0)
      throw std::runtime_error("cannot start curl");
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static std::string runCapturing(const std::vector<std::string>& args) {
    int fd[2];
    if (pipe(fd) != 0) throw std::runtime_error("pipe");
    pid_t pid = spawn(args, fd[1]);
    // The parent's copy of the write end must be closed, or read never sees end-of-file and the
    // loop blocks.
    close(fd[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(fd[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fd[0]);
    int status = 0;
    // The exit status is collected but not checked; the caller judges success by the output alone.
    waitpid(pid, &status, 0);
    return out;
  }

  size_t queued() {
    engine::OutputCapture quiet;
    return wait(app::PendingSubmissionData::getPendingSubmissions(*container->databaseBloc->getDatabase())).size();
  }

  // Success means the queue table is empty once the clearCache future completes, not merely that
  // the future completed.
  bool sendAll() {
    engine::OutputCapture quiet;
    auto run = container->submissionBloc->clearCache();
    wait(run);
    return queued() == 0;
  }
};

Session* session = nullptr;

// Mean seconds per benchmark; a zero means that benchmark did not run, and main skips its lines.
struct Figures {
  double appSeconds = 0, curlSeconds = 0, appFullTableSeconds = 0;
} figures;

// One run of the queue over 200 rows; the time is the send alone.
double timeQueueRun(benchmark::State& state) {
  session->fillQueue();
  resetPeak();
  // The baseline is read just after resetPeak, so the growth is VmHWM after the send minus VmHWM
  // at its start.
  const long before = statusKb("VmHWM:");
  auto start = std::chrono::steady_clock::now();
  const bool ok = session->sendAll();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  session->peakGrowthKb = std::max(session->peakGrowthKb, statusKb("VmHWM:") - before);
  // The time is still recorded even when rows remain queued.
  if (!ok) state.SkipWithError("rows were left in the queue");
  state.SetIterationTime(seconds);
  return seconds;
}

void report(benchmark::State& state, double seconds) {
  // For example, a 4 s run gives 20 ms per row and 50 rows per second.
  state.counters["ms_per_row"] = seconds * 1000.0 / kRows;
  state.counters["rows_per_s"] = kRows / seconds;
  // 200 × 3 × 1,048,576 = 629,145,600 bytes per iteration, so the two iterations report
  // 1,258,291,200.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kImagesPerRow * kImageSize);
}

void BM_ClearCache200RowsThreeImagesEach(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) total += timeQueueRun(state);
  figures.appSeconds = total / static_cast<double>(state.iterations());
  state.counters["peak_growth_MB"] = static_cast<double>(session->peakGrowthKb) / 1024.0;
  report(state, figures.appSeconds);
}

void BM_CurlPeer200RowsThreeImagesEach(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!session->sendAllWithCurl()) state.SkipWithError("a curl request failed");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
  }
  figures.curlSeconds = total / static_cast<double>(state.iterations());
  report(state, figures.curlSeconds);
}

void BM_ClearCacheWith2000SubmittedForms(benchmark::State& state) {
  // Filled once before the loop and outside any timing, so both iterations see the same 2,000
  // rows.
  session->fillSubmittedForms(2000);
  double total = 0;
  for (auto _ : state) total += timeQueueRun(state);
  figures.appFullTableSeconds = total / static_cast<double>(state.iterations());
  report(state, figures.appFullTableSeconds);
}

// Benchmarks run in registration order; the 2,000-row fill persists, so that benchmark must stay
// last or it would change the other two.
BENCHMARK(BM_ClearCache200RowsThreeImagesEach)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlPeer200RowsThreeImagesEach)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClearCacheWith2000SubmittedForms)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Built after Initialize has parsed the flags, and before any benchmark, which reaches it only
  // through `session`.
  Session s;
  session = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto perRow = [](double seconds) { return seconds * 1000.0 / kRows; };
  if (figures.appSeconds > 0)
    std::printf("queue of %d rows x %d x 1 MB: app %.3f s, %.1f ms per row, %.1f rows/s; peak memory growth %.1f MB\n",
                kRows, kImagesPerRow, figures.appSeconds, perRow(figures.appSeconds), kRows / figures.appSeconds,
                s.peakGrowthKb / 1024.0);
  if (figures.curlSeconds > 0)
    std::printf("curl peer: %.3f s, %.1f ms per row, %.1f rows/s\n", figures.curlSeconds, perRow(figures.curlSeconds),
                kRows / figures.curlSeconds);
  // Both sends carry kRows rows, so curl time over app time equals the app's rows per second over
  // curl's; curl at 12 s against the app at 2 s prints 6.00.
  if (figures.appSeconds > 0 && figures.curlSeconds > 0)
    std::printf("app / curl: %.2f x the rows per second of the curl peer (goal: at least 6 x)\n",
                figures.curlSeconds / figures.appSeconds);
  if (figures.appSeconds > 0 && figures.appFullTableSeconds > 0)
    std::printf("with 2,000 rows in submitted_forms: %.1f ms per row, %+.1f %% per row (limit: +10 %%)\n",
                perRow(figures.appFullTableSeconds), (figures.appFullTableSeconds / figures.appSeconds - 1.0) * 100.0);
  session = nullptr;
  return 0;
}
