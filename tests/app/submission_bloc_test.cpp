#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "app/BLoCs/app_bloc.h"
#include "engine/runtime/log.h"
#include "packages/date_time/date_time.h"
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
    resolver = [](const std::string& host) { return std::vector<packages::InternetAddress>{{host, {127, 0, 0, 1}}}; };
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
  // The first column of the first row of a query on the database file itself, read while the
  // app's own statements go on ("" when there is none).
  std::string fileQuery(const std::string& statement) const {
    const auto path = dataDir() / "databases" / "test.db";
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
  }
  // The paths of the images of a queued row that are not recorded as sent.
  static std::vector<std::string> unsent(const PendingSubmissionData& r) {
    std::vector<std::string> paths;
    for (const auto& entry : *r.imagesToUpload)
      if (!entry.value("sent", false)) paths.push_back(entry["path"].get<std::string>());
    return paths;
  }
  // The client file names of the images the server holds for a submission, sorted.
  std::vector<std::string> imagesOf(const std::string& id) const {
    std::vector<std::string> names;
    for (const auto& u : server->uploads())
      if (u.submittedFormId == id) names.push_back(u.clientFileName);
    std::sort(names.begin(), names.end());
    return names;
  }
  // Queues the row and lets the server store its form but answer 500: the row stays marked as
  // being submitted, with no id. Answers the server's record of it.
  Json submitWithoutAnswer(PendingSubmissionData r) {
    queue(std::move(r));
    devserver::Behaviour storedThen500;
    storedThen500.status = 500;
    storedThen500.times = 1;
    server->setBehaviour("/submit", storedThen500);
    // Rows marked before stay marked: the list that would resolve them is not to be had.
    server->setBehaviour("/submitted", answerWith(503, "busy", "text/plain"));
    EXPECT_TRUE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    return server->submissions().back().record;
  }
  engine::Future<void> run(engine::Future<void> f) {
    EXPECT_TRUE(pumpUntilDone(f));
    settle();
    return f;
  }

  app::AppBloc* container = nullptr;
  size_t sentBefore = 0;
  int finished = 0;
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
  // The sent row is recorded as a submitted form, with its time and the server's answers.
  auto stored = await(app::SubmittedFormData::getSubmittedForms(database()));
  auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& f) { return f.submittedFormId == id; });
  ASSERT_NE(it, stored.end());
  EXPECT_EQ(it->formName, "one");
  EXPECT_EQ(it->submissionTime, server->submissions().back().payload["submit_time"].get<std::string>());
  const Json answers = await(app::SubmittedFormData::getStoredAnswers(database(), *it));
  EXPECT_EQ(answers["fd_door_location"], (*row("one", 0).mappedAnswers)["fd_door_location"]);
  EXPECT_EQ(answers["fd_photos"]["attachments"].size(), 2u);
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

// Rows queued before every signature entry had a file of its own may name one file between them: it
// stays until the last row that names it is sent.
TEST_F(SubmissionTest, ASignatureThatAnotherQueuedRowNamesIsKeptWhenTheFirstIsSentAndGoesWithTheSecond) {
  const std::filesystem::path folder = await(packages::getTemporaryDirectory(messenger));
  const std::string shared = (folder / "signature.png").string();
  const std::string bytes(3000, 's');
  std::ofstream(shared, std::ios::binary) << bytes;
  for (const char* name : {"first", "second"}) {
    PendingSubmissionData r = row(name, 1);
    (*r.imagesToUpload)["witness2"] = {
        {"path", shared}, {"question_id", "witness"}, {"defect_id", ""}, {"signature_id", nullptr}};
    queue(std::move(r));
  }

  EXPECT_FALSE(run(container->submissionBloc->backgroundSubmit()).hasError());
  EXPECT_EQ(sentNames(), std::vector<std::string>{"first"});
  ASSERT_EQ(queuedNames(), std::vector<std::string>{"second"});
  EXPECT_TRUE(std::filesystem::exists(shared)) << "the second row still names it";
  EXPECT_EQ(unsent(queued()[0]).size(), 3u);

  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(queued().empty());
  const auto submissions = server->submissions();
  for (size_t i = sentBefore; i < submissions.size(); ++i) {
    const auto& submission = submissions[i];
    const std::string id = submission.record["submitted_form_id"].get<std::string>();
    size_t signatures = 0;
    for (const auto& u : server->uploads())
      if (u.submittedFormId == id && u.questionId == "witness") {
        ++signatures;
        EXPECT_EQ(u.size, bytes.size());
      }
    EXPECT_EQ(signatures, 1u) << submission.payload["answers"].dump();
  }
  EXPECT_FALSE(std::filesystem::exists(shared)) << "no queued row names it any more";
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
  EXPECT_EQ(left[0].imagesToUpload->size(), 3u) << "the images the server took stay until the row is done";
  ASSERT_EQ(unsent(left[0]).size(), 1u);
  const std::string remaining = unsent(left[0])[0];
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

// Short transfer limits on the test's transport for one test; the defaults come back afterwards.
class ScopedTransferLimits {
 public:
  ScopedTransferLimits(packages::http::Transport& transport, packages::http::TransferLimits limits)
      : transport_(transport), saved_(transport.limits()) {
    transport_.setLimits(limits);
  }
  ~ScopedTransferLimits() { transport_.setLimits(saved_); }

 private:
  packages::http::Transport& transport_;
  packages::http::TransferLimits saved_;
};

TEST_F(SubmissionTest, AHeldBackUploadEndsAtTheLowSpeedLimitAndTheRunGoesOn) {
  ScopedTransferLimits limits(*transport, {std::chrono::seconds(2), 1000, std::chrono::seconds(1)});
  queue(row("stalled", 1));
  queue(row("behind", 0));
  // The server takes the stalled form's photo and then never answers it. The forms' uploads run side
  // by side, so the held one is named rather than taken to be the first to arrive.
  auto hold = testing_support::answerLate(120000);
  hold.times = 1;
  hold.fileName = "stalled-photo1.png";
  server->setBehaviour("/upload", hold);
  engine::OutputCapture out;
  auto f = run(container->submissionBloc->clearCache());
  EXPECT_NE(f.errorText().find("did not take 1 of 2 images"), std::string::npos) << f.errorText();
  EXPECT_TRUE(out.contains("Operation too slow")) << out.all();
  EXPECT_EQ(sentNames(), (std::vector<std::string>{"stalled", "behind"}));
  const auto left = queued();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].formName, "stalled");
  EXPECT_EQ(unsent(left[0]).size(), 1u) << "the image the server took is not sent again";

  // The next run is not held behind the stalled transfer, and finds the image that was cut off
  // among the server's answers of the form: it is not sent again.
  const std::string id = *left[0].submittedFormId;
  server->clearLog();
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(count("/upload"), 0u);
  EXPECT_EQ(imagesOf(id), (std::vector<std::string>{"stalled-photo1.png", "stalled-signature.png"}));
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

TEST_F(SubmissionTest, EachImageIsRecordedAsSentWhenItsAnswerArrives) {
  ScopedTransferLimits limits(*transport, {std::chrono::seconds(2), 1000, std::chrono::seconds(1)});
  queue(row("held", 2));
  // The server stores every image but holds one answer back until the client gives up on it.
  auto hold = testing_support::answerLate(120000);
  hold.times = 1;
  server->setBehaviour("/upload", hold);
  engine::OutputCapture out;
  auto f = container->submissionBloc->clearCache();
  const auto left = [&] {
    return fileQuery(
        "SELECT COUNT(*) FROM pending_submissions, json_each(images_to_upload) "
        "WHERE json_extract(json_each.value, '$.sent') IS NULL");
  };
  ASSERT_TRUE(pumpUntil([&] { return left() == "1"; })) << "the two answered images are recorded as sent";
  EXPECT_FALSE(f.isCompleted()) << "while the third is still on its way";
  const std::string id = server->submissions().back().record["submitted_form_id"].get<std::string>();
  EXPECT_EQ(fileQuery("SELECT submitted_form_id FROM pending_submissions"), id) << "with the server's id";
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_NE(f.errorText().find("did not take 1 of 3 images"), std::string::npos) << f.errorText();
  EXPECT_EQ(imagesOf(id).size(), 3u) << "the server stored the one cut off as well";

  // While the server's answers cannot be read, nothing tells whether the image cut off reached the
  // server: the row stays queued as it is, and nothing is sent.
  auto noAnswers = answerWith(500, R"({"error":"busy"})");
  noAnswers.times = 1;
  server->setBehaviour("/answers", noAnswers);
  server->clearLog();
  const auto before = queued();
  ASSERT_EQ(before.size(), 1u);
  EXPECT_TRUE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(count("/upload"), 0u);
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].toMap(), before[0].toMap());
  // Once they read, the image is found among them and not sent again.
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(count("/submit"), 0u);
  EXPECT_EQ(count("/upload"), 0u);
  EXPECT_EQ(imagesOf(id).size(), 3u);
  EXPECT_TRUE(queued().empty());
  EXPECT_TRUE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), id)));
}

TEST_F(SubmissionTest, AnImageCountsAsOnTheServerOnlyForAnAttachmentOfItsQuestionWithItsBytes) {
  PendingSubmissionData r = row("twins", 3);
  // Every image has the same bytes but the third photo.
  std::ofstream((*r.imagesToUpload)["fd_photos3"]["path"].get<std::string>(), std::ios::binary)
      << std::string(2048, 'q');
  // A first try delivered the signature and the first photo...
  PendingSubmissionData firstTry = r;
  firstTry.imagesToUpload =
      Json{{"fd_sign", (*r.imagesToUpload)["fd_sign"]}, {"fd_photos1", (*r.imagesToUpload)["fd_photos1"]}};
  queue(firstTry);
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  const std::string id = server->submissions().back().record["submitted_form_id"].get<std::string>();
  ASSERT_EQ(imagesOf(id).size(), 2u);
  // ...and a crash kept the row from learning it: it still names every image.
  r.submittedFormId = id;
  queue(r);

  server->clearLog();
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(count("/submit"), 0u);
  // The signature is its question's attachment; of the two equal photos one is; the third has
  // other bytes.
  EXPECT_EQ(count("/upload"), 2u);
  EXPECT_EQ(imagesOf(id), (std::vector<std::string>{"twins-photo1.png", "twins-photo2.png", "twins-photo3.png",
                                                    "twins-signature.png"}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(SubmissionTest, AMarkedRowIsFoundOnTheServerWhateverWayItWritesTheTimeAndTheUser) {
  const std::string finished = "2026-05-04T10:11:12.734";
  const int64_t micros = packages::DateTime::parse(finished).microsecondsSinceEpoch();
  const auto utc = [&](int64_t shift) {
    return packages::DateTime::fromMicrosecondsSinceEpoch(micros + shift, true).toIso8601String();
  };
  std::string plusTen = utc(int64_t{10} * 3600 * 1000000);
  plusTen = plusTen.substr(0, plusTen.size() - 1) + "+10:00";
  struct Case {
    std::string name, time, by;
    bool found;
  };
  const Case cases[] = {
      {"as sent", finished, "Jordan Lee", true},
      {"the same wall time with Z", finished + "Z", "Jordan Lee", true},
      {"the instant in UTC", utc(0), "Jordan Lee", true},
      {"the instant at +10:00", plusTen, "Jordan Lee", true},
      {"whole seconds", "2026-05-04T10:11:12", "Jordan Lee", true},
      {"rounded to whole seconds", "2026-05-04T10:11:13Z", "Jordan Lee", true},
      {"microseconds", finished + "000", "Jordan Lee", true},
      {"the last name first", finished, "Lee, Jordan", true},
      {"in capitals", finished, "JORDAN  LEE", true},
      {"the user id", finished, testing_support::fixtureUser().userId, true},
      {"nobody named", finished, "", true},
      {"another user", finished, "Priya Natarajan", false},
      {"a second later", "2026-05-04T10:11:14", "Jordan Lee", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingSubmissionData r = row(c.name, 0);
    r.submissionTime = finished;
    Json record = submitWithoutAnswer(r);
    const std::string id = record["submitted_form_id"].get<std::string>();
    record["submission_time"] = c.time;
    record["submitted_by"] = c.by.empty() ? Json(nullptr) : Json(c.by);
    server->setBehaviour("/submitted", answerWith(200, Json::array({record}).dump()));
    const size_t before = server->submissions().size();
    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    EXPECT_TRUE(queued().empty());
    if (c.found) {
      EXPECT_EQ(server->submissions().size(), before) << "not submitted again";
      EXPECT_EQ(imagesOf(id), std::vector<std::string>{c.name + "-signature.png"});
    } else {
      EXPECT_EQ(server->submissions().size(), before + 1) << "someone else's form is not taken";
      EXPECT_TRUE(imagesOf(id).empty());
    }
  }
}

TEST_F(SubmissionTest, TwoMarkedRowsOfOneFormFinishedInTheSameSecondTakeTheirOwnIds) {
  PendingSubmissionData a = row("alpha", 1), b = row("beta", 1);
  a.submissionTime = "2026-05-04T10:11:12.100";
  b.submissionTime = "2026-05-04T10:11:12.600";
  Json first = submitWithoutAnswer(a);
  Json second = submitWithoutAnswer(b);
  ASSERT_EQ(queued().size(), 2u);
  // The server writes whole seconds, and lists the later form first.
  first["submission_time"] = second["submission_time"] = "2026-05-04T10:11:12Z";
  server->setBehaviour("/submitted", answerWith(200, Json::array({second, first}).dump()));
  const size_t before = server->submissions().size();
  EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
  EXPECT_EQ(server->submissions().size(), before) << "neither is submitted again";
  EXPECT_EQ(imagesOf(first["submitted_form_id"]),
            (std::vector<std::string>{"alpha-photo1.png", "alpha-signature.png"}));
  EXPECT_EQ(imagesOf(second["submitted_form_id"]), (std::vector<std::string>{"beta-photo1.png", "beta-signature.png"}));
  EXPECT_TRUE(queued().empty());
  for (const auto& record : {first, second})
    EXPECT_TRUE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), record["submitted_form_id"])));
}

// Form, moment and submitter alone do not make a listed submission the row's: its answers must be
// the row's too. One whose answers cannot be read keeps the row queued as it is (the test below).
TEST_F(SubmissionTest, AMarkedRowTakesAListedSubmissionOnlyWhenItsAnswersAreTheRows) {
  struct Case {
    std::string name;
    std::optional<devserver::Behaviour> answers;  // none: the server's own answers
    bool taken;
  };
  const Json otherDevice = {{"fd_door_location", {{"value", "Level 2 plant room"}, {"attachments", Json::array()}}}};
  const Case cases[] = {
      {"the row's answers", std::nullopt, true},
      {"another device's answers", answerWith(200, otherDevice.dump()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = submitWithoutAnswer(row(c.name, 0));
    const std::string id = record["submitted_form_id"].get<std::string>();
    // A server that keeps the date only.
    record["submission_time"] = record["submission_time"].get<std::string>().substr(0, 10);
    server->setBehaviour("/submitted", answerWith(200, Json::array({record}).dump()));
    if (c.answers) {
      auto once = *c.answers;
      once.times = 1;
      server->setBehaviour("/answers", once);
    }
    const size_t before = server->submissions().size();
    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    EXPECT_TRUE(queued().empty());
    if (c.taken) {
      EXPECT_EQ(server->submissions().size(), before) << "not submitted again";
      EXPECT_EQ(imagesOf(id), std::vector<std::string>{c.name + "-signature.png"});
    } else {
      ASSERT_EQ(server->submissions().size(), before + 1) << "submitted again rather than lost";
      EXPECT_TRUE(imagesOf(id).empty());
      EXPECT_EQ(imagesOf(server->submissions().back().record["submitted_form_id"]),
                std::vector<std::string>{c.name + "-signature.png"});
    }
  }
}

// The record a sent row becomes shows at once what the server's list would: the time and the
// submitter, and the server's answers with the addresses of the photos and signature just sent.
TEST_F(SubmissionTest, ASentRowIsRecordedWithItsTimeSubmitterAndTheServersAnswers) {
  for (bool answersReadable : {true, false}) {
    SCOPED_TRACE(answersReadable ? "answers read" : "answers not to be had");
    PendingSubmissionData r = row(answersReadable ? "read" : "unread", 2);
    const Json mapped = *r.mappedAnswers;
    const std::string time = *r.submissionTime;
    queue(r);
    if (!answersReadable) server->setBehaviour("/answers", answerWith(503, "busy", "text/plain"));
    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    ASSERT_TRUE(queued().empty()) << "a failed read of the answers keeps nothing queued";
    const std::string id = server->submissions().back().record["submitted_form_id"].get<std::string>();

    const auto forms = await(app::SubmittedFormData::getSubmittedForms(database()));
    auto it = std::find_if(forms.begin(), forms.end(), [&](const auto& f) { return f.submittedFormId == id; });
    ASSERT_NE(it, forms.end());
    EXPECT_EQ(it->submissionTime, time);
    // The list does not read the submitter back; the row holds it.
    EXPECT_EQ(fileQuery("SELECT submitted_by FROM submitted_forms WHERE submitted_form_id = '" + id + "'"),
              "Jordan Lee");
    const Json stored = await(app::SubmittedFormData::getStoredAnswers(database(), *it));
    if (!answersReadable) {
      EXPECT_EQ(stored, mapped) << "the row's own answers until the next pull";
      continue;
    }
    EXPECT_EQ(stored["fd_door_location"]["value"], "read");
    ASSERT_TRUE(stored["fd_sign"]["attachments"].is_array());
    ASSERT_TRUE(stored["fd_photos"]["attachments"].is_array());
    EXPECT_EQ(stored["fd_sign"]["attachments"].size(), 1u);
    EXPECT_EQ(stored["fd_photos"]["attachments"].size(), 2u);
    for (const auto& attachment : stored["fd_photos"]["attachments"])
      EXPECT_EQ(attachment.value("url", "").rfind(server->baseUrl(), 0), 0u) << attachment;
  }
}

// A marked row whose listed submission's answers cannot be read cannot tell whether the server
// holds it: it stays queued as it is (nothing sent, nothing deleted) while the rows behind it are
// sent, and once the answers read again it completes on the submission the server holds.
TEST_F(SubmissionTest, AMarkedRowStaysQueuedAsItIsWhileItsListedSubmissionCannotBeRead) {
  ScopedTransferLimits limits(*transport, {std::chrono::seconds(2), 1000, std::chrono::seconds(1)});
  struct Case {
    std::string name;
    devserver::Behaviour answers;
  };
  const Case cases[] = {
      {"a 503", answerWith(503, "busy", "text/plain")},
      {"a time-out", testing_support::answerLate(120000)},
      {"a cut", testing_support::dropConnection()},
      {"answers that are not a map", answerWith(200, "[]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json record = submitWithoutAnswer(row(c.name, 2));
    const std::string id = record["submitted_form_id"].get<std::string>();
    const PendingSubmissionData marked = queued().at(0);
    queue(row(c.name + " behind", 1));
    const size_t before = server->submissions().size();
    auto once = c.answers;
    once.times = 1;
    server->setBehaviour("/answers", once);
    EXPECT_TRUE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    ASSERT_EQ(server->submissions().size(), before + 1) << "only the row behind is submitted";
    EXPECT_EQ(sentNames().back(), c.name + " behind");
    const auto left = queued();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].toMap(), marked.toMap()) << "the marked row is as it was";
    EXPECT_TRUE(imagesOf(id).empty());
    for (const auto& path : unsent(left[0])) EXPECT_TRUE(std::filesystem::exists(path)) << path;

    // Once the answers read again, the form is completed once, with every image.
    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    EXPECT_EQ(server->submissions().size(), before + 1) << "not submitted again";
    EXPECT_EQ(imagesOf(id),
              (std::vector<std::string>{c.name + "-photo1.png", c.name + "-photo2.png", c.name + "-signature.png"}));
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(await(app::SubmittedFormData::checkFormIsStoredLocally(database(), id)));
  }
}

// Every image the server took is recorded before any further request of the row goes out, the
// read of the server's answers included: a crash at any moment sends no image twice.
TEST_F(SubmissionTest, EveryImageTheServerTookIsStoredBeforeTheServersAnswersAreRead) {
  queue(row("taken", 2));
  queue(row("behind", 1));
  auto hold = testing_support::answerLate(1000);
  hold.times = 1;
  server->setBehaviour("/answers", hold);
  auto f = container->submissionBloc->clearCache();
  ASSERT_TRUE(pumpUntil([&] { return count("/answers") >= 1; }));
  // The database as a crash would leave it now: the row whose answers are held back has no image
  // left to send, whichever row it is.
  std::string asked;
  for (const auto& r : server->requests())
    if (r.path == "/answers" && asked.empty()) asked = r.queryValue("submitted_form_id").value_or("?");
  EXPECT_EQ(imagesOf(asked).size(), server->submissions().front().record["submitted_form_id"] == asked ? 3u : 2u);
  EXPECT_EQ(fileQuery("SELECT COUNT(*) FROM pending_submissions, json_each(images_to_upload) "
                      "WHERE submitted_form_id = '" +
                      asked + "' AND json_extract(json_each.value, '$.sent') IS NULL"),
            "0")
      << "no image of the row is left to send";
  EXPECT_EQ(fileQuery("SELECT COUNT(*) FROM pending_submissions WHERE submitted_form_id = '" + asked + "'") == "0",
            fileQuery("SELECT COUNT(*) FROM submitted_forms WHERE submitted_form_id = '" + asked + "'") == "1")
      << "the form is either still queued or recorded as sent";
  ASSERT_TRUE(pumpUntilDone(f));
  EXPECT_FALSE(f.hasError()) << f.errorText();
  EXPECT_TRUE(queued().empty());
  for (const auto& submission : server->submissions()) {
    const std::string id = submission.record["submitted_form_id"].get<std::string>();
    app::SubmittedFormData form;
    form.submittedFormId = id;
    const Json answers = await(app::SubmittedFormData::getStoredAnswers(database(), form));
    EXPECT_TRUE(answers.value("fd_sign", Json::object()).contains("attachments")) << "the server's answers, " << id;
  }
}

// A form still on its way when its user signs out and another signs in is not recorded in the
// new user's list and its answers are not read with the new user's token: what that list shows of
// it is what the server lists for the new user.
TEST_F(SubmissionTest, AFormSentWhileAnotherUserSignsInIsNeitherRecordedForNorReadAsThem) {
  queue(row("handover", 1));
  // The photo's answer comes once the next user has signed in.
  auto hold = testing_support::answerLate(6000);
  hold.times = 1;
  hold.fileName = "handover-photo1.png";
  server->setBehaviour("/upload", hold);
  auto f = container->submissionBloc->clearCache();
  ASSERT_TRUE(pumpUntil([&] { return count("/upload") == 2; }));
  const std::string id = server->submissions().back().record["submitted_form_id"].get<std::string>();
  container->databaseBloc->clearData();
  container->submittedFormsBloc->clearBloc();
  await(container->loginBloc->signOut());
  const auto next = testing_support::fixtureUser(1);
  ASSERT_TRUE(signIn(*container, next));
  ASSERT_FALSE(f.isCompleted()) << "the photo is still on its way";
  server->clearLog();
  ASSERT_TRUE(pumpUntilDone(f));
  settle();
  EXPECT_EQ(imagesOf(id), (std::vector<std::string>{"handover-photo1.png", "handover-signature.png"}));
  EXPECT_EQ(count("/answers"), 0u) << "nothing is read with the new user's token";
  // The new user's sign-in stored the server's list, which holds the form under its submitter.
  EXPECT_EQ(fileQuery("SELECT COUNT(*) FROM submitted_forms WHERE submitted_form_id = '" + id + "'"), "1");
  EXPECT_EQ(fileQuery("SELECT submitted_by FROM submitted_forms WHERE submitted_form_id = '" + id + "'"), "Jordan Lee");
  EXPECT_TRUE(queued().empty());
}

// A record kept with the row's own answers (the server's could not be read after the send) gets
// the server's answers, with the addresses of its images, at the queue's next turn or the next
// automatic pull of the list.
TEST_F(SubmissionTest, ARecordKeptWithoutTheServersAnswersGetsThemLater) {
  for (const bool byPull : {false, true}) {
    const std::string name = byPull ? "pulled" : "next turn";
    SCOPED_TRACE(name);
    queue(row(name, 2));
    server->setBehaviour("/answers", answerWith(503, "busy", "text/plain"));
    EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    server->clearBehaviours();
    ASSERT_TRUE(queued().empty());
    const std::string id = server->submissions().back().record["submitted_form_id"].get<std::string>();
    const auto storedAnswers = [&] {
      const auto forms = await(app::SubmittedFormData::getSubmittedForms(database()));
      EXPECT_EQ(std::count_if(forms.begin(), forms.end(), [&](const auto& f) { return f.submittedFormId == id; }), 1);
      app::SubmittedFormData form;
      form.submittedFormId = id;
      return await(app::SubmittedFormData::getStoredAnswers(database(), form));
    };
    EXPECT_FALSE(storedAnswers().contains("fd_photos")) << "the row's own answers, which hold no photos";

    if (byPull)
      EXPECT_FALSE(run(container->submittedFormsBloc->pullSubmittedForms()).hasError());
    else
      EXPECT_FALSE(run(container->submissionBloc->clearCache()).hasError());
    const Json answers = storedAnswers();
    const auto attachments = [&](const char* question) {
      const Json entry = answers.value(question, Json::object());
      const Json list = entry.is_object() ? entry.value("attachments", Json::array()) : Json::array();
      return list.is_array() ? list.size() : 0;
    };
    EXPECT_EQ(answers.value("fd_door_location", Json::object()).value("value", Json()), name);
    EXPECT_EQ(attachments("fd_photos"), 2u) << answers;
    EXPECT_EQ(attachments("fd_sign"), 1u) << answers;
  }
}

TEST_F(SubmissionTest, CopiesThatNoQueuedRowOrOpenFormNamesAreRemoved) {
  const std::filesystem::path folder = await(packages::getTemporaryDirectory(messenger));
  const auto make = [](const std::filesystem::path& path) {
    std::ofstream(path, std::ios::binary) << "photo";
    return path.string();
  };
  const std::string queuedCopy = make(folder / "image-queued.png"), openCopy = make(folder / "image-open.png"),
                    leftCopy = make(folder / "image-left.png"), outside = make(dataDir() / "image-outside.png");
  PendingSubmissionData r = row("kept", 0);
  (*r.imagesToUpload)["fd_photos1"] = {
      {"path", queuedCopy}, {"question_id", "fd_photos"}, {"defect_id", nullptr}, {"signature_id", nullptr}};
  queue(r);
  auto& uploads = *container->uploadsBloc;
  uploads.getDocuments()->push_back({openCopy, "fd_photos", std::nullopt, std::nullopt});

  // At start: only the copy nothing names goes.
  await(container->submissionBloc->removeUnnamedFiles());
  EXPECT_TRUE(std::filesystem::exists(queuedCopy));
  EXPECT_TRUE(std::filesystem::exists(openCopy));
  EXPECT_FALSE(std::filesystem::exists(leftCopy));
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside the folder is not the app's to delete";

  // Opening another form leaves the open one: its copies go, the queued row's stay.
  uploads.clearFiles();
  EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(openCopy); }));
  EXPECT_TRUE(std::filesystem::exists(queuedCopy));

  // Signing out takes the queued rows out, and their copies with them.
  const std::string photo = make(folder / "image-new.png");
  uploads.getDocuments()->push_back({photo, "fd_photos", std::nullopt, std::nullopt});
  container->databaseBloc->clearData();
  container->submittedFormsBloc->clearBloc();
  await(container->loginBloc->signOut());
  EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(queuedCopy) && !std::filesystem::exists(photo); }));
  EXPECT_TRUE(uploads.getDocuments()->empty());
  EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
