#include <gtest/gtest.h>

#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "engine/runtime/log.h"
#include "packages/dns/dns.h"
#include "packages/http/http_client.h"
#include "packages/path_provider/path_provider.h"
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
    // Each form is finished at a time of its own, as on a device.
    const int n = ++finished;
    r.submissionTime = "2026-05-04T10:" + std::to_string(10 + n / 50) + ":" + std::to_string(10 + n % 50) + ".000";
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
  int finished = 0;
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
  EXPECT_EQ(await(app::SubmittedFormData::getStoredAnswers(database(), *it)), row("one", 0).mappedAnswers);
  EXPECT_TRUE(statuses.empty()) << "the upload list of the form being filled in is left alone";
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
  EXPECT_EQ(left[0].submittedFormId, "") << "marked as being submitted, with no id";
  EXPECT_EQ(left[0].imagesToUpload->size(), 2u);
}

TEST_F(SubmissionTest, BackgroundSubmitGoesPastAFirstRowThatAlwaysFails) {
  queue(row("refused", 1, "no_such_form"));
  queue(row("good", 1));
  queue(row("later", 1));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(run(container->submissionBloc->backgroundSubmit()).errorText(), "failed_submission");
  }
  // Each run sends one row behind the refused one; the refused row keeps what it had.
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"good", "later"}));
  const auto left = queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].formName, "refused");
  EXPECT_EQ(left[0].imagesToUpload->size(), 2u);
}

TEST_F(SubmissionTest, APhotoAttachedWhileARowIsSentStaysInTheUploadList) {
  queue(row("queued", 1));
  auto& uploads = *container->uploadsBloc;
  std::vector<app::ImageUploadStatus> statuses;
  auto sub = uploads.imageUploadStatusStream().listen([&](const app::ImageUploadStatus& s) { statuses.push_back(s); });
  pickers->queueImage(writeImage("new-form-photo.jpg"));
  auto sending = container->submissionBloc->backgroundSubmit();
  auto attaching = uploads.getImage("other_question", std::nullopt);
  ASSERT_TRUE(pumpUntil([&] { return sending.isCompleted() && attaching.isCompleted(); }));
  settle();
  sub.cancel();
  EXPECT_FALSE(sending.hasError()) << sending.errorText();
  EXPECT_FALSE(attaching.hasError()) << attaching.errorText();
  EXPECT_EQ(sentNames(), std::vector<std::string>{"queued"});
  ASSERT_EQ(uploads.getDocuments()->size(), 1u);
  EXPECT_EQ(uploads.getDocuments()->at(0).questionId, "other_question");
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), app::ImageUploadStatus::UploadComplete), 0);
}

TEST_F(SubmissionTest, ImagesThatCanNeverBeSentAreDroppedAndTheRowCompletes) {
  PendingSubmissionData r = row("gaps", 2);
  std::filesystem::remove((*r.imagesToUpload)["fd_photos1"]["path"].get<std::string>());
  (*r.imagesToUpload)["fd_photos2"].erase("path");
  (*r.imagesToUpload)["fd_photos3"] = {{"path", ""}, {"question_id", "fd_photos"}};
  queue(r);
  queue(row("behind", 0));
  engine::OutputCapture out;
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"gaps", "behind"}));
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(count("/upload"), 2u) << "the signatures only";
  int dropped = 0;
  for (const auto& line : out.texts())
    if (line.rfind("Image dropped from the queue::", 0) == 0) ++dropped;
  EXPECT_EQ(dropped, 3) << out.all();
  EXPECT_TRUE(out.contains("the file is gone")) << out.all();
}

TEST_F(SubmissionTest, CopiesOfUnsentFormsLiveInTheDataDirectoryUntilTheServerTakesThem) {
  const std::string folder = await(packages::getTemporaryDirectory(messenger));
  EXPECT_EQ(std::filesystem::path(folder).parent_path(), dataDir());
  PendingSubmissionData r = row("copies", 1);
  const std::string outside = (*r.imagesToUpload)["fd_sign"]["path"].get<std::string>();
  const std::string copy = folder + "/image-copy.png";
  std::filesystem::copy_file(outside, copy);
  (*r.imagesToUpload)["fd_photos1"]["path"] = copy;
  queue(r);
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(count("/upload"), 2u);
  EXPECT_FALSE(std::filesystem::exists(copy)) << "the server has the copy";
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside the folder is not the queue's to delete";
}

TEST_F(SubmissionTest, AFormTheServerStoredWithoutItsAnswerReachingTheRowIsNotSentTwice) {
  struct Case {
    const char* name;
    devserver::Behaviour behaviour;
    bool late;  // answered after the submit's time-out
  };
  devserver::Behaviour storedThen500;
  storedThen500.status = 500;
  devserver::Behaviour storedThenDropped;
  storedThenDropped.dropConnection = true;
  const Case cases[] = {
      {"a 500 after storing", storedThen500, false},
      {"an answer dropped halfway", storedThenDropped, false},
      {"an answer after the time-out", testing_support::answerLate(3000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearBehaviours();
    server->clearLog();
    const size_t before = server->submissions().size();
    queue(row(c.name, 1));
    auto b = c.behaviour;
    b.times = 1;
    server->setBehaviour("/submit", b);
    auto first = container->submissionBloc->clearCache();
    if (c.late) {
      ASSERT_TRUE(pumpUntil([&] { return server->submissions().size() > before; }));
      advance(std::chrono::seconds(31));
    }
    ASSERT_TRUE(pumpUntilDone(first));
    settle();
    EXPECT_EQ(first.errorText(), "failed_submission");
    ASSERT_EQ(server->submissions().size(), before + 1) << "the server stored the form";
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].submittedFormId, "");

    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    const auto all = server->submissions();
    ASSERT_EQ(all.size(), before + 1) << "not submitted again";
    const auto id = all.back().record["submitted_form_id"].get<std::string>();
    size_t images = 0;
    for (const auto& u : server->uploads()) images += u.submittedFormId == id;
    EXPECT_EQ(images, 2u) << "the images went to the id the server gave the first submit";
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), id)));
  }
  // A marked row that the server never stored is submitted again.
  queue(row("never arrived", 0));
  auto refuse = answerWith(503, "busy", "text/plain");
  refuse.times = 1;
  server->setBehaviour("/submit", refuse);
  EXPECT_TRUE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  const auto names = sentNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "never arrived"), 1);
  EXPECT_TRUE(queued().empty());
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
      {"no id at all", "{}", true, true},
      {"an empty id", R"({"submitted_form_id":""})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server->clearBehaviours();
    server->clearLog();
    queue(row(c.name, 1));
    server->setBehaviour("/submit", answerWith(200, c.answer));
    auto f = run(container->submissionBloc->backgroundSubmit());
    EXPECT_EQ(f.hasError(), c.fails) << f.errorText();
    const auto left = queued();
    EXPECT_EQ(left.size(), c.staysQueued ? 1u : 0u);
    if (!left.empty()) {
      EXPECT_EQ(left[0].submittedFormId, "") << "still marked as being submitted, no id";
      await(PendingSubmissionData::completePendingSubmission(left[0], database()));
    }
    EXPECT_EQ(count("/upload"), 0u) << "nothing goes to an empty id";
  }
}

// Short transfer limits for one test; the defaults come back afterwards.
class ScopedTransferLimits {
 public:
  explicit ScopedTransferLimits(packages::http::TransferLimits limits) : saved_(packages::http::transferLimits()) {
    packages::http::setTransferLimits(limits);
  }
  ~ScopedTransferLimits() { packages::http::setTransferLimits(saved_); }

 private:
  packages::http::TransferLimits saved_;
};

TEST_F(SubmissionTest, AHeldBackUploadEndsAtTheLowSpeedLimitAndTheRunGoesOn) {
  ScopedTransferLimits limits({std::chrono::seconds(2), 1000, std::chrono::seconds(1)});
  queue(row("stalled", 1));
  queue(row("behind", 0));
  // The server takes the first upload's body and then never answers it.
  auto hold = testing_support::answerLate(120000);
  hold.times = 1;
  server->setBehaviour("/upload", hold);
  engine::OutputCapture out;
  auto f = run(container->submissionBloc->clearCache());
  EXPECT_NE(f.errorText().find("did not take 1 of 2 images"), std::string::npos) << f.errorText();
  EXPECT_TRUE(out.contains("Operation too slow")) << out.all();
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"stalled", "behind"}));
  const auto left = queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].formName, "stalled");
  EXPECT_EQ(left[0].imagesToUpload->size(), 1u) << "the image the server took is not sent again";

  // The next run is not held behind the stalled transfer.
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_TRUE(queued().empty());
}

TEST_F(SubmissionTest, ShutdownCancelsTransfersInFlight) {
  queue(row("quitting", 0));
  // Longer than the test's own wait: only the cancel can end the transfer in time.
  server->setBehaviour("/upload", testing_support::answerLate(120000));
  engine::OutputCapture out;
  auto f = container->submissionBloc->clearCache();
  ASSERT_TRUE(pumpUntil([&] { return count("/upload") == 1; }));
  container->dispose();
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_NE(f.errorText().find("did not take 1 of 1 images"), std::string::npos) << f.errorText();
  EXPECT_TRUE(out.contains("the transfer was cancelled")) << out.all();
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_FALSE(queued()[0].submittedFormId.value_or("").empty()) << "the row keeps the server's id";
}

}  // namespace
