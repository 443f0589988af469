#include "app/BLoCs/submission_bloc.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <tuple>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/path_provider/path_provider.h"

namespace app {
namespace {

std::optional<std::string> optionalText(const Json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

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

// How the server names the signed-in user in "submitted_by".
std::optional<std::string> sessionUserName(const LoginBloc& login) {
  const auto& session = login.getSessionDetails();
  if (!session || !session->firstName() || !session->lastName()) return std::nullopt;
  return *session->firstName() + " " + *session->lastName();
}

// Only copies in the folder of files of unsent forms are the app's own to delete.
Future<void> removeCopies(std::vector<std::string> paths, std::string unsentFilesDirectory) {
  auto removing = engine::runInWorker([paths, unsentFilesDirectory] {
    const auto folder = std::filesystem::path(unsentFilesDirectory).lexically_normal();
    for (const auto& p : paths) {
      const auto file = std::filesystem::path(p).lexically_normal();
      if (folder.empty() || file.parent_path() != folder) continue;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  });
  co_await removing;
}

}  // namespace

// Ends its run's turn when the last holder lets go, however the run ended.
class SubmissionBloc::RunTurn {
 public:
  explicit RunTurn(Promise<void> done) : done_(std::move(done)) {}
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
  return PendingSubmissionData::getPendingSubmissions(database());
}

void SubmissionBloc::reloadSubmittedForms(bool endOfRun) {
  if (!reloadDue_) return;
  const Duration now = engine::EventLoop::current().clock().now();
  if (!endOfRun && (reloading_ || (nextReload_ && now < *nextReload_))) return;
  reloadDue_ = false;
  unawaited(timedReload());
}

Future<void> SubmissionBloc::timedReload() {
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
  const Duration finished = clock.now();
  reloading_ = false;
  nextReload_ = finished + std::max(kReloadInterval, kReloadPauseFactor * (finished - started));
  if (failure) std::rethrow_exception(failure);
}

Future<void> SubmissionBloc::backgroundSubmit() {
  auto turn = co_await waitForTurn();
  auto rows = co_await readQueue();
  print(describeRows(rows));
  auto sending = sendRows(std::move(rows), true);
  co_await sending;
}

Future<void> SubmissionBloc::clearCache() {
  auto& connectivity = *appBloc_.connectivityBloc;
  co_await connectivity.updateNetworkStatus();
  co_await connectivity.updateConnections();
  if (!connectivity.getWifiStatus() && !connectivity.getDataStatus()) co_return;
  simpleConsoleDebugging("Clearing Cache", currentTrace(), connectivity.getInternetAccessStatus() ? "true" : "false");

  auto turn = co_await waitForTurn();
  auto rows = co_await readQueue();
  auto sending = sendRows(std::move(rows), false);
  co_await sending;
}

Future<void> SubmissionBloc::sendRows(std::vector<PendingSubmissionData> rows, bool firstOnly) {
  if (rows.empty()) co_return;
  const std::string unsentFiles = co_await packages::getTemporaryDirectory(appBloc_.messenger());
  // A row that fails stays queued; it must not keep the rows after it on the device.
  std::exception_ptr firstFailure;
  for (auto& row : rows) {
    bool sent = false;
    try {
      auto sending = sendRow(std::move(row), unsentFiles);
      co_await sending;
      sent = true;
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    if (sent && firstOnly) break;
  }
  reloadSubmittedForms(true);
  if (firstFailure) std::rethrow_exception(firstFailure);
}

Future<std::optional<std::string>> SubmissionBloc::findOnServer(PendingSubmissionData row) {
  auto response = co_await appBloc_.apiBloc->getSubmittedForms();
  Json list;
  try {
    list = engine::parseJson(response.body);
  } catch (const std::exception&) {
  }
  if (!list.is_array()) throw std::runtime_error("The submitted forms answer is not a list");
  const std::optional<std::string> user = sessionUserName(*appBloc_.loginBloc);
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto id = optionalText(entry, "submitted_form_id");
    if (!id || id->empty() || optionalText(entry, "form_id") != row.formId ||
        optionalText(entry, "submission_time") != row.submissionTime)
      continue;
    if (user && optionalText(entry, "submitted_by") != user) continue;
    simpleConsoleDebugging("Submission found on the server", currentTrace(), *id);
    co_return id;
  }
  co_return std::nullopt;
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

Future<void> SubmissionBloc::sendRow(PendingSubmissionData row, std::string unsentFilesDirectory) {
  const auto db = database();
  auto& api = *appBloc_.apiBloc;

  // A row that holds the server's id was accepted by an earlier try: only its images remain.
  if (!row.submittedFormId || row.submittedFormId->empty()) {
    std::optional<std::string> id;
    if (row.submittedFormId) {
      auto looking = findOnServer(row);
      id = co_await looking;
    } else {
      row.submittedFormId = std::string(kSubmittingMark);
      co_await PendingSubmissionData::updatePendingSubmission(row, db);
    }
    if (!id) {
      auto submitting = submit(row);
      id = co_await submitting;
    }
    row.submittedFormId = id;
    co_await PendingSubmissionData::updatePendingSubmission(row, db);
  }

  // A row without an images map has nothing to send.
  Json images = row.imagesToUpload && row.imagesToUpload->is_object() ? *row.imagesToUpload : Json::object();
  std::vector<std::pair<std::string, std::string>> entries;  // member name, path
  bool changed = false;
  for (auto it = images.begin(); it != images.end();) {
    auto path = it->is_object() ? optionalText(*it, "path") : std::nullopt;
    if (path && !path->empty()) {
      entries.emplace_back(it.key(), *path);
      ++it;
      continue;
    }
    simpleConsoleDebugging("Image dropped from the queue", currentTrace(), it.key() + " has no file path",
                           row.formName.value_or(""));
    it = images.erase(it);
    changed = true;
  }
  std::vector<std::string> paths;
  for (const auto& e : entries) paths.push_back(e.second);
  auto checking = engine::runInWorker([paths] {
    std::vector<bool> out;
    for (const auto& p : paths) {
      std::error_code ec;
      out.push_back(std::filesystem::is_regular_file(p, ec));
    }
    return out;
  });
  const std::vector<bool> present = co_await checking;

  std::vector<std::tuple<std::string, std::string, Future<bool>>> uploads;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, path] = entries[i];
    if (!present[i]) {
      simpleConsoleDebugging("Image dropped from the queue", currentTrace(), name + ": the file is gone: " + path,
                             row.formName.value_or(""));
      images.erase(name);
      changed = true;
      continue;
    }
    const Json& entry = images[name];
    uploads.emplace_back(name, path,
                         api.uploadImageAPI(path, *row.submittedFormId, optionalText(entry, "question_id").value_or(""),
                                            optionalText(entry, "defect_id"), optionalText(entry, "signature_id")));
  }
  size_t refused = 0;
  std::vector<std::string> taken;
  for (auto& [name, path, upload] : uploads) {
    bool accepted = false;
    try {
      accepted = co_await upload;
    } catch (...) {
      accepted = false;
    }
    if (accepted) {
      images.erase(name);
      taken.push_back(path);
      changed = true;
    } else {
      ++refused;
    }
  }
  // The copies the server took go before the row forgets them: a crash in between leaves entries
  // whose files are gone, which the next try drops, and never a copy that nothing refers to.
  if (!taken.empty()) {
    // Named before it is awaited: GCC mishandles temporaries inside co_await.
    auto removal = removeCopies(taken, unsentFilesDirectory);
    co_await removal;
  }
  if (changed && refused > 0) {
    // What the server took, and what can never be sent, is never tried again.
    row.imagesToUpload = images;
    co_await PendingSubmissionData::updatePendingSubmission(row, db);
  }
  if (refused > 0)
    throw std::runtime_error("The server did not take " + std::to_string(refused) + " of " +
                             std::to_string(uploads.size()) + " images of " + row.formName.value_or("a form") +
                             "; it stays queued");

  co_await PendingSubmissionData::completePendingSubmission(row, db);
  SubmittedFormData submitted;
  submitted.submittedFormId = row.submittedFormId;
  submitted.formId = row.formId;
  submitted.formName = row.formName;
  if (row.mappedAnswers) submitted.formData = engine::JsonText(*row.mappedAnswers);
  submitted.formType = row.formType;
  unawaited(SubmittedFormData::insertSubmittedForm(std::move(submitted), db));
  reloadDue_ = true;
  reloadSubmittedForms(false);
}

}  // namespace app
