#include "app/BLoCs/submission_bloc.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/submission_reconcile.h"
#include "app/BLoCs/unnamed_files_sweep.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/path_provider/path_provider.h"

namespace app {

using reconcile::finishedBySessionUser;
using reconcile::isSent;
using reconcile::optionalText;

namespace {

std::string describeRows(const std::vector<PendingSubmissionData>& rows) {
  Json list = Json::array();
  for (const auto& row : rows) {
    Json map = row.toMap();
    map["primary_key"] = row.primaryKey ? Json(*row.primaryKey) : Json(nullptr);
    list.push_back(std::move(map));
  }
  return textForm(list);
}

// The value of "submitted_form_id" while the row's submit is under way and its answer not stored.
constexpr const char* kSubmittingMark = "";
constexpr Duration kReloadInterval = std::chrono::seconds(1);
constexpr int kReloadPauseFactor = 20;

Json submissionPayload(const PendingSubmissionData& row) {
  return Json{{"form_id", row.formId ? Json(*row.formId) : Json(nullptr)},
              {"answers", row.mappedAnswers.value_or(Json(nullptr))},
              {"submit_time", row.submissionTime ? Json(*row.submissionTime) : Json(nullptr)},
              {"latitude", row.latitude ? Json(*row.latitude) : Json(nullptr)},
              {"longitude", row.longitude ? Json(*row.longitude) : Json(nullptr)}};
}

// Completes its promise when told, or at the latest when it goes.
class SubmitSignal {
 public:
  explicit SubmitSignal(Promise<void> promise) : promise_(std::move(promise)) {}
  SubmitSignal(const SubmitSignal&) = delete;
  SubmitSignal& operator=(const SubmitSignal&) = delete;
  // complete() is reached only while the promise is open, so it can throw nothing but the
  // allocation failure of scheduling its callbacks, where ending the process is right.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~SubmitSignal() { complete(); }
  void complete() {
    if (!promise_.isCompleted()) promise_.complete();
  }

 private:
  Promise<void> promise_;
};

// The answers to a row's uploads, in the order they arrive.
struct UploadEvents {
  std::vector<std::pair<size_t, bool>> finished;  // upload, whether the server took it
  std::optional<Promise<void>> waiter;

  void add(size_t index, bool accepted) {
    finished.emplace_back(index, accepted);
    if (waiter) std::exchange(waiter, std::nullopt)->complete();
  }
  // Completes once an answer is there.
  Future<void> next() {
    if (!finished.empty()) return Future<void>::value();
    waiter.emplace();
    return waiter->future();
  }
};

}  // namespace

// Ends its run's turn when the last holder lets go, however the run ended.
class SubmissionBloc::RunTurn {
 public:
  explicit RunTurn(Promise<void> done) : done_(std::move(done)) {}
  // As for SubmitSignal: only an allocation failure can throw here.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  ~RunTurn() {
    if (!done_.isCompleted()) done_.complete();
  }

 private:
  Promise<void> done_;
};

SubmissionBloc::SubmissionBloc(AppBloc& appBloc) : appBloc_(appBloc) {}

packages::Database SubmissionBloc::database() const {
  return appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
}

Future<std::shared_ptr<SubmissionBloc::RunTurn>> SubmissionBloc::waitForTurn() {
  Promise<void> done;
  Future<void> previous = std::exchange(lastRun_, done.future());
  auto turn = std::make_shared<RunTurn>(done);
  // Turns only ever complete normally.
  co_await previous;
  co_return turn;
}

Future<std::vector<PendingSubmissionData>> SubmissionBloc::readQueue() {
  return PendingSubmissionData::getPendingSubmissionsWithSubmitter(database());
}

void SubmissionBloc::reloadSubmittedForms(bool endOfRun) {
  if (!reloadDue_) return;
  const Duration now = engine::EventLoop::current().clock().now();
  if (!endOfRun && (reloading_ || (nextReload_ && now < *nextReload_))) return;
  reloadDue_ = false;
  unawaited(timedReload());
}

Future<void> SubmissionBloc::timedReload() {
  const auto alive = lifetime();
  engine::Clock& clock = engine::EventLoop::current().clock();
  const Duration started = clock.now();
  reloading_ = true;
  std::exception_ptr failure;
  try {
    auto reload = appBloc_.submittedFormsBloc->updateStream();
    co_await reload;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  const Duration finished = clock.now();
  reloading_ = false;
  nextReload_ = finished + std::max(kReloadInterval, kReloadPauseFactor * (finished - started));
  if (failure) std::rethrow_exception(failure);
}

Future<void> SubmissionBloc::backgroundSubmit() {
  const auto alive = lifetime();
  auto turn = co_await waitForTurn();
  if (!alive) co_return;
  auto recorded = SubmittedFormData::getFormsWithOwnAnswers(database());
  auto kept = co_await recorded;
  if (!alive) co_return;
  auto rows = co_await readQueue();
  if (!alive) co_return;
  print(describeRows(rows));
  auto sending = sendTurn(std::move(rows), true, std::move(kept));
  co_await sending;
}

Future<void> SubmissionBloc::clearCache() {
  const auto alive = lifetime();
  auto& connectivity = *appBloc_.connectivityBloc;
  co_await connectivity.updateNetworkStatus();
  if (!alive) co_return;
  co_await connectivity.updateConnections();
  if (!alive) co_return;
  if (!connectivity.getWifiStatus() && !connectivity.getDataStatus()) co_return;
  simpleConsoleDebugging("Clearing Cache", currentTrace(), connectivity.getInternetAccessStatus() ? "true" : "false");

  auto turn = co_await waitForTurn();
  if (!alive) co_return;
  auto recorded = SubmittedFormData::getFormsWithOwnAnswers(database());
  auto kept = co_await recorded;
  if (!alive) co_return;
  auto rows = co_await readQueue();
  if (!alive) co_return;
  auto sending = sendTurn(std::move(rows), false, std::move(kept));
  co_await sending;
}

Future<void> SubmissionBloc::sendTurn(std::vector<PendingSubmissionData> rows, bool firstOnly,
                                      std::vector<std::string> ownAnswers) {
  const auto alive = lifetime();
  const auto userId = [this] {
    const auto& session = appBloc_.loginBloc->getSessionDetails();
    return session ? session->userId() : std::nullopt;
  };
  const auto startedBy = userId();
  std::exception_ptr failure;
  try {
    auto sending = sendRows(std::move(rows), firstOnly);
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) co_return;
  // The forms are those of the user signed in when the turn began: another user's token reads none.
  if (userId() == startedBy) {
    auto reading = readServerAnswers(std::move(ownAnswers));
    co_await reading;
  }
  if (failure) std::rethrow_exception(failure);
}

Future<void> SubmissionBloc::readServerAnswers(std::vector<std::string> ids) {
  const auto alive = lifetime();
  std::vector<std::pair<std::string, engine::JsonText>> read;
  for (auto& id : ids) {
    auto reading = answersOnServer(id);
    auto answers = co_await reading;
    if (!alive) co_return;
    // A server that cannot answer one now would keep the others waiting as long: they wait for
    // the next turn.
    if (!answers) break;
    read.emplace_back(std::move(id), std::move(*answers));
  }
  auto storing = storeServerAnswers(std::move(read));
  co_await storing;
}

Future<void> SubmissionBloc::sendRows(std::vector<PendingSubmissionData> rows, bool firstOnly) {
  if (rows.empty()) co_return;
  const auto alive = lifetime();
  auto context = std::make_shared<RowContext>();
  context->unsentFiles = co_await packages::getTemporaryDirectory(appBloc_.messenger());
  if (!alive) co_return;
  for (const auto& row : rows) {
    if (row.submittedFormId && !row.submittedFormId->empty()) context->heldIds.insert(*row.submittedFormId);
  }
  // A row that fails stays queued; it must not keep the rows after it on the device.
  std::exception_ptr firstFailure;
  std::optional<Future<void>> previous;  // the row before, whose images may still be on their way
  for (auto& row : rows) {
    Promise<void> submitted;
    auto sending = sendRow(std::move(row), context, submitted);
    if (!firstOnly) {
      // The next form goes once this one is on the server; its images go on meanwhile.
      auto formSent = submitted.future();
      co_await formSent;
      if (!alive) co_return;
      if (!previous) {
        previous = sending;
        continue;
      }
      std::swap(*previous, sending);
    }
    // Only the first row that can be sent, or the row before: each one is waited for in full.
    bool sent = false;
    try {
      co_await sending;
      sent = true;
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    if (!alive) co_return;
    if (sent && firstOnly) break;
  }
  if (previous) {
    try {
      co_await *previous;
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (!alive) co_return;
  reloadSubmittedForms(true);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

Future<void> SubmissionBloc::storeServerAnswers(std::vector<std::pair<std::string, engine::JsonText>> answers) {
  if (answers.empty()) co_return;
  try {
    auto storing = SubmittedFormData::storeServerAnswers(database(), std::move(answers));
    co_await storing;
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Answers of the submission kept from the form", currentTrace(), e.what());
  }
}

Future<std::string> SubmissionBloc::submit(PendingSubmissionData row) {
  Json payload = submissionPayload(row);
  auto response = co_await appBloc_.apiBloc->submitFormReturnSubmissionId(std::move(payload));
  const Json body = engine::parseJson(response.body);
  if (!body.is_object()) throw std::runtime_error("The submit answer is not an object: " + textForm(body));
  const Json id = body.value("submitted_form_id", Json(nullptr));
  if (!id.is_null() && !id.is_string())
    throw std::runtime_error("The submitted_form_id is not a text: " + textForm(id));
  // Without an id nothing can be uploaded or recorded: the row stays queued, still marked, so
  // the next try looks for it on the server first.
  if (!id.is_string() || id.get<std::string>().empty()) {
    simpleConsoleDebugging("Submit Form ", currentTrace(), "the answer holds no submitted_form_id");
    throw std::runtime_error("failed_submission");
  }
  co_return id.get<std::string>();
}

Future<std::optional<engine::JsonText>> SubmissionBloc::answersOnServer(std::string id) {
  try {
    auto asking = appBloc_.apiBloc->getSubmittedFormAnswers(std::move(id));
    auto reply = co_await asking;
    Json answers = engine::tryParseJson(reply.body);
    if (answers.is_object()) co_return engine::JsonText(answers);
    simpleConsoleDebugging("Answers of the submission kept from the form", currentTrace(),
                           "the server's answers are not an object");
  } catch (const std::exception& e) {
    simpleConsoleDebugging("Answers of the submission kept from the form", currentTrace(), e.what());
  }
  co_return std::nullopt;
}

Future<void> SubmissionBloc::sendRow(PendingSubmissionData row, std::shared_ptr<RowContext> context,
                                     Promise<void> formSubmitted) {
  SubmitSignal signal(std::move(formSubmitted));
  const auto alive = lifetime();
  const auto db = database();
  auto& api = *appBloc_.apiBloc;
  const std::string& unsentFiles = context->unsentFiles;

  // A row that holds the server's id was accepted by an earlier try: only its images remain, and
  // that try may have sent some of them without learning it.
  bool resumed = row.submittedFormId && !row.submittedFormId->empty();
  // The id goes into the row with the first image the server takes (or the row's last write): a
  // crash before that finds the form on the server by its mark.
  bool rowCurrent = true;
  if (!resumed) {
    std::optional<std::string> id;
    if (row.submittedFormId) {
      auto looking = findOnServer(row, context);
      id = co_await looking;
      if (!alive) co_return;
      resumed = id.has_value();
    } else {
      row.submittedFormId = std::string(kSubmittingMark);
      co_await PendingSubmissionData::updatePendingSubmission(row, db);
    }
    if (!id) {
      auto submitting = submit(row);
      id = co_await submitting;
      if (!alive) co_return;
    }
    row.submittedFormId = id;
    context->heldIds.insert(*id);
    rowCurrent = false;
  }
  signal.complete();

  // A row without an images map has nothing to send.
  Json images = row.imagesToUpload && row.imagesToUpload->is_object() ? *row.imagesToUpload : Json::object();
  for (auto it = images.begin(); it != images.end();) {
    auto path = it->is_object() ? optionalText(*it, "path") : std::nullopt;
    if (path && !path->empty()) {
      ++it;
      continue;
    }
    simpleConsoleDebugging("Image dropped from the queue", currentTrace(), it.key() + " has no file path",
                           row.formName.value_or(""));
    it = images.erase(it);
    rowCurrent = false;
  }
  // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  if (resumed && std::any_of(images.begin(), images.end(), [](const Json& e) { return !isSent(e); })) {
    std::set<std::string> held;
    try {
      auto asking = imagesOnServer(*row.submittedFormId, images);
      held = co_await asking;
    } catch (const std::exception& e) {
      // Without the server's answers nothing tells which images it holds: sending them risks a
      // second copy, so the row waits, as it is, for a run that can read them.
      simpleConsoleDebugging("Images on the server unknown", currentTrace(), e.what(), row.formName.value_or(""));
      throw std::runtime_error("The server's answers of " + row.formName.value_or("a form") +
                               " cannot be read; it stays queued until they can");
    }
    if (!alive) co_return;
    for (const auto& name : held) {
      simpleConsoleDebugging("Image already on the server", currentTrace(), name, row.formName.value_or(""));
      images[name]["sent"] = true;
      rowCurrent = false;
    }
  }

  std::vector<std::pair<std::string, std::string>> entries;  // member name, path of the images to send
  for (const auto& [name, entry] : images.items())
    if (!isSent(entry)) entries.emplace_back(name, entry["path"].get<std::string>());
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const auto& e : entries) paths.push_back(e.second);
  // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto checking = engine::runInWorker([paths] {
    std::vector<bool> out;
    for (const auto& p : paths) {
      std::error_code ec;
      out.push_back(std::filesystem::is_regular_file(p, ec));
    }
    return out;
  });
  const std::vector<bool> present = co_await checking;
  if (!alive) co_return;

  // Every upload of the row at once; each answer is handled as it arrives.
  auto events = std::make_shared<UploadEvents>();
  std::vector<std::string> sending;  // member names
  std::vector<Future<bool>> uploads;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, path] = entries[i];
    if (!present[i]) {
      simpleConsoleDebugging("Image dropped from the queue", currentTrace(),
                             std::string(name).append(": the file is gone: ").append(path), row.formName.value_or(""));
      images.erase(name);
      rowCurrent = false;
      continue;
    }
    const Json& entry = images[name];
    Future<bool> upload =
        api.uploadImageAPI(path, *row.submittedFormId, optionalText(entry, "question_id").value_or(""),
                           optionalText(entry, "defect_id"), optionalText(entry, "signature_id"));
    const size_t index = sending.size();
    upload.onComplete(
        // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
        [events, index](const Future<bool>& done) { events->add(index, !done.hasError() && done.get()); });
    sending.push_back(name);
    uploads.push_back(std::move(upload));
  }

  size_t remaining = sending.size(), refused = 0;
  while (remaining > 0) {
    auto next = events->next();
    co_await next;
    bool took = false;
    for (const auto& [index, accepted] : std::exchange(events->finished, {})) {
      --remaining;
      if (!accepted) {
        ++refused;
        continue;
      }
      images[sending[index]]["sent"] = true;
      rowCurrent = false;
      took = true;
    }
    if (!took) continue;
    // What the server took is never sent again, also after a crash: the row says so before any
    // further request of the row goes out. Answers that arrive meanwhile wait for the next write.
    row.imagesToUpload = images;
    auto writing = PendingSubmissionData::updatePendingSubmission(row, db);
    co_await writing;
    rowCurrent = true;
  }

  if (refused > 0) {
    // What the server took, and what can never be sent, is never tried again.
    if (!rowCurrent) {
      row.imagesToUpload = images;
      co_await PendingSubmissionData::updatePendingSubmission(row, db);
    }
    throw std::runtime_error("The server did not take " + std::to_string(refused) + " of " +
                             std::to_string(sending.size()) + " images of " + row.formName.value_or("a form") +
                             "; it stays queued");
  }

  // The copies the server holds go once the row that names them has gone.
  std::vector<std::string> taken;
  for (const auto& [name, entry] : images.items()) taken.push_back(entry["path"].get<std::string>());
  // A form finished by another user than the one signed in now (a send still under way when its
  // user signed out and another signed in) is neither this user's to record nor to read with their
  // token: what their list shows of it is what the server lists for them.
  const auto sessionUserFinished = [this, &row] {
    return finishedBySessionUser(row.submittedBy, appBloc_.loginBloc->getSessionDetails());
  };
  std::optional<SubmittedFormData> submitted;
  if (sessionUserFinished()) {
    if (!rowCurrent) {
      // Whatever the row learnt is stored before the next request goes out.
      row.imagesToUpload = images;
      auto writing = PendingSubmissionData::updatePendingSubmission(row, db);
      co_await writing;
      if (!alive) co_return;
    }
    submitted.emplace();
    submitted->submittedFormId = row.submittedFormId;
    submitted->formId = row.formId;
    submitted->formName = row.formName;
    // The list shows the form's time and submitter at once, as the server's list will.
    submitted->submittedBy = row.submittedBy;
    if (const auto& session = appBloc_.loginBloc->getSessionDetails(); !submitted->submittedBy && session)
      submitted->submittedBy = session->firstName().value_or("") + " " + session->lastName().value_or("");
    submitted->submissionTime = row.submissionTime;
    submitted->formType = row.formType;
    // The server's answers hold the addresses of the photos and signatures just sent; without them
    // the record keeps the row's own answers until the next turn of the queue or the next pull of
    // the list replaces them.
    auto serverAnswers = answersOnServer(*row.submittedFormId);
    if (auto answers = co_await serverAnswers) {
      submitted->formData = std::move(*answers);
    } else {
      if (row.mappedAnswers) submitted->formData = engine::JsonText(*row.mappedAnswers);
      submitted->ownAnswers = true;
    }
    if (!alive) co_return;
    if (!sessionUserFinished()) submitted.reset();
  }
  if (submitted) {
    // Out of the queue and into the submitted forms at once: a crash leaves the form in one of them.
    auto completing = PendingSubmissionData::completeAsSubmitted(row, std::move(*submitted), db);
    co_await completing;
  } else {
    simpleConsoleDebugging("Sent form not recorded", currentTrace(),
                           "it was finished by another user than the one signed in", row.formName.value_or(""));
    auto completing = PendingSubmissionData::completePendingSubmission(row, db);
    co_await completing;
  }
  if (!alive) co_return;
  auto removal = removeSentCopies(std::move(taken), unsentFiles);
  co_await removal;
  if (!alive) co_return;
  reloadDue_ = true;
  reloadSubmittedForms(false);
}

}  // namespace app
