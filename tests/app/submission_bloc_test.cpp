#include <gtest/gtest.h>

#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "engine/runtime/log.h"
#include "packages/dns/dns.h"
#include "tests/support/service_fixture.h"

namespace {

using app::PendingSubmissionData;
using engine::Json;
using testing_support::answerWith;

// A signed-in container with Wi-Fi up and a probe host that resolves.
class SubmissionTest : public testing_support::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    container = &startApp();
    ASSERT_TRUE(signIn(*container));
    sentBefore = server->submissions().size();
    server->clearLog();
  }

  std::string writeImage(const std::string& name, size_t size = 2048) {
    auto path = dataDir() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'p');
    return path.string();
  }
  // A row as the signature page writes it: the signature, then the photos.
  PendingSubmissionData row(const std::string& name, int photos, const std::string& formId = "fire_door_inspection") {
    PendingSubmissionData r;
    r.formId = formId;
    r.formName = name;
    r.formType = "single_page";
    r.submittedBy = "Jordan Lee";
    r.mappedAnswers = Json{{"fd_door_location", {{"value", name}, {"attachments", Json::array()}}}};
    r.submissionTime = "2026-05-04T10:11:12.000";
    r.latitude = -33.86;
    r.longitude = 151.2;
    Json images = Json::object();
    images["fd_sign"] = {{"path", writeImage(name + "-signature.png")}, {"question_id", "fd_sign"}};
    for (int i = 1; i <= photos; ++i)
      images["fd_photos" + std::to_string(i)] = {{"path", writeImage(name + "-photo" + std::to_string(i) + ".png")},
                                                 {"question_id", "fd_photos"},
                                                 {"defect_id", nullptr},
                                                 {"signature_id", nullptr}};
    r.imagesToUpload = images;
    return r;
  }
  void queue(PendingSubmissionData r) {
    await(PendingSubmissionData::insertPendingSubmission(std::move(r), database()));
  }
  std::vector<PendingSubmissionData> queued() {
    return await(PendingSubmissionData::getPendingSubmissions(database()));
  }
  packages::Database database() const { return *container->databaseBloc->getDatabase(); }

  // What the server received during the test.
  std::vector<std::string> sentNames() const {
    std::vector<std::string> names;
    const auto all = server->submissions();
    for (size_t i = sentBefore; i < all.size(); ++i)
      names.push_back(all[i].payload["answers"]["fd_door_location"]["value"].get<std::string>());
    return names;
  }
  size_t count(const std::string& path) const {
    size_t n = 0;
    for (const auto& r : server->requests()) n += r.path == path;
    return n;
  }
  std::vector<std::string> queuedNames() {
    std::vector<std::string> names;
    for (const auto& r : queued()) names.push_back(*r.formName);
    return names;
  }
  engine::Future<void> run(engine::Future<void> f) {
    EXPECT_TRUE(pumpUntilDone(f));
    settle();
    return f;
  }

  app::AppBloc* container = nullptr;
  size_t sentBefore = 0;
  packages::ScopedHostResolver resolver{[](const std::string& host) {
    return std::vector<packages::InternetAddress>{{host, {127, 0, 0, 1}}};
  }};
};

TEST_F(SubmissionTest, BackgroundSubmitSendsTheFirstRowOnly) {
  for (const char* name : {"one", "two", "three"}) queue(row(name, 2));
  std::vector<app::ImageUploadStatus> statuses;
  auto sub = container->uploadsBloc->imageUploadStatusStream().listen(
      [&](const app::ImageUploadStatus& s) { statuses.push_back(s); });
  engine::OutputCapture out;
  EXPECT_FALSE(run(container->submissionBloc->backgroundSubmit()).hasError());
  sub.cancel();

  EXPECT_EQ(sentNames(), std::vector<std::string>{"one"});
  EXPECT_EQ(queuedNames(), (std::vector<std::string>{"two", "three"}));
  const auto id = server->submissions().back().record["submitted_form_id"].get<std::string>();
  size_t images = 0;
  for (const auto& u : server->uploads()) images += u.submittedFormId == id;
  EXPECT_EQ(images, 3u);
  // The sent row is recorded as a submitted form, without submitter or time.
  auto stored = await(app::SubmittedFormData::getSubmittedForms(database()));
  auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& f) { return f.submittedFormId == id; });
  ASSERT_NE(it, stored.end());
  EXPECT_EQ(it->formName, "one");
  EXPECT_FALSE(it->submissionTime);
  EXPECT_EQ(it->formData, row("one", 0).mappedAnswers);
  EXPECT_EQ(statuses, std::vector<app::ImageUploadStatus>{app::ImageUploadStatus::UploadComplete});
  EXPECT_TRUE(out.contains("form_name: two")) << "the queue read is printed";
}

TEST_F(SubmissionTest, WithoutALinkClearCacheReadsNothingAndSendsNothing) {
  queue(row("one", 1));
  connectivity->setLink("none");
  engine::OutputCapture out;
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_TRUE(out.contains("Unable to connect. Please Check Internet Connection"));
  EXPECT_FALSE(out.contains("Clearing Cache"));
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(queuedNames(), std::vector<std::string>{"one"});
}

TEST_F(SubmissionTest, ARefusedRowStaysQueuedAndTheRowsAfterItAreSent) {
  queue(row("first", 1));
  queue(row("refused", 1, "no_such_form"));
  queue(row("third", 1));
  engine::OutputCapture out;
  auto f = run(container->submissionBloc->clearCache());
  EXPECT_EQ(f.errorText(), "failed_submission");
  EXPECT_TRUE(out.contains("Clearing Cache:: ")) << out.all();
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"first", "third"}));
  const auto left = queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].formName, "refused");
  EXPECT_FALSE(left[0].submittedFormId);
  EXPECT_EQ(left[0].imagesToUpload->size(), 2u);
}

TEST_F(SubmissionTest, ARefusedUploadKeepsTheRowWithItsIdAndOnlyThatImageIsSentAgain) {
  queue(row("photos", 2));
  // The server refuses exactly one of the three images of the row.
  auto refuse = answerWith(500, R"({"error":"disk full"})");
  refuse.times = 1;
  server->setBehaviour("/upload", refuse);
  auto f = run(container->submissionBloc->clearCache());
  EXPECT_TRUE(f.hasError());
  EXPECT_NE(f.errorText().find("did not take 1 of 3 images"), std::string::npos) << f.errorText();

  auto left = queued();
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(left[0].submittedFormId);
  const std::string id = *left[0].submittedFormId;
  ASSERT_EQ(left[0].imagesToUpload->size(), 1u);
  const std::string remaining = left[0].imagesToUpload->begin().value()["path"].get<std::string>();
  auto storedNames = [&] {
    std::vector<std::string> names;
    for (const auto& u : server->uploads())
      if (u.submittedFormId == id) names.push_back(u.clientFileName);
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto firstRun = storedNames();
  EXPECT_EQ(firstRun.size(), 2u);
  EXPECT_EQ(std::count(firstRun.begin(), firstRun.end(), std::filesystem::path(remaining).filename().string()), 0);

  // The next run sends the one image and does not submit the form again.
  server->clearLog();
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(count("/submit"), 0u);
  EXPECT_EQ(count("/upload"), 1u);
  EXPECT_EQ(sentNames(), std::vector<std::string>{"photos"});
  EXPECT_EQ(storedNames(),
            (std::vector<std::string>{"photos-photo1.png", "photos-photo2.png", "photos-signature.png"}));
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), id)));
}

TEST_F(SubmissionTest, AConnectionDroppedMidRunLosesNothing) {
  for (const char* name : {"one", "two", "three"}) queue(row(name, 1));
  auto drop = testing_support::dropConnection();
  drop.times = 1;
  server->setBehaviour("/submit", drop);
  EXPECT_EQ(run(container->submissionBloc->clearCache()).errorText(), "failed_submission");
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(queuedNames(), std::vector<std::string>{"one"});

  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"two", "three", "one"}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(SubmissionTest, RunsStartedTogetherSendEachRowOnce) {
  for (const char* name : {"one", "two", "three"}) queue(row(name, 1));
  auto& queueService = *container->submissionBloc;
  auto a = queueService.clearCache();
  auto b = queueService.backgroundSubmit();
  auto c = queueService.clearCache();
  ASSERT_TRUE(pumpUntil([&] { return a.isCompleted() && b.isCompleted() && c.isCompleted(); }));
  settle();
  EXPECT_FALSE(a.hasError());
  EXPECT_FALSE(b.hasError());
  EXPECT_FALSE(c.hasError());
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(count("/upload"), 6u);
  EXPECT_TRUE(queued().empty());
}

TEST_F(SubmissionTest, TheServersAnswerDecidesWhatHappensToTheRow) {
  struct Case {
    const char* name;
    std::string answer;
    bool fails;
    bool staysQueued;
  };
  const Case cases[] = {
      {"an id that is a number", R"({"submitted_form_id":17})", true, true},
      {"a list", "[]", true, true},
      {"no id at all", "{}", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearBehaviours();
    PendingSubmissionData r = row(c.name, 0);
    r.imagesToUpload.reset();  // a row without an images map sends no images
    queue(r);
    server->setBehaviour("/submit", answerWith(200, c.answer));
    auto f = run(container->submissionBloc->backgroundSubmit());
    EXPECT_EQ(f.hasError(), c.fails) << f.errorText();
    const auto left = queued();
    EXPECT_EQ(left.size(), c.staysQueued ? 1u : 0u);
    if (!left.empty()) {
      EXPECT_FALSE(left[0].submittedFormId);
      await(PendingSubmissionData::completePendingSubmission(left[0], database()));
    }
  }
  EXPECT_EQ(count("/upload"), 0u);
}

}  // namespace
