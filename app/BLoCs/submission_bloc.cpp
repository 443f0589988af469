#include "app/BLoCs/submission_bloc.h"

#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"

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

Future<void> SubmissionBloc::backgroundSubmit() {
  auto turn = co_await waitForTurn();
  auto rows = co_await readQueue();
  print(describeRows(rows));
  if (rows.empty()) co_return;
  co_await sendRow(std::move(rows.front()));
}

Future<void> SubmissionBloc::clearCache() {
  auto& connectivity = *appBloc_.connectivityBloc;
  co_await connectivity.updateNetworkStatus();
  co_await connectivity.updateConnections();
  if (!connectivity.getWifiStatus() && !connectivity.getDataStatus()) co_return;
  simpleConsoleDebugging("Clearing Cache", currentTrace(), connectivity.getInternetAccessStatus() ? "true" : "false");

  auto turn = co_await waitForTurn();
  auto rows = co_await readQueue();
  // A row that fails stays queued; it must not keep the rows after it on the device.
  std::exception_ptr firstFailure;
  for (auto& row : rows) {
    try {
      co_await sendRow(std::move(row));
    } catch (...) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
  }
  if (firstFailure) std::rethrow_exception(firstFailure);
}

Future<void> SubmissionBloc::sendRow(PendingSubmissionData row) {
  const auto db = database();
  auto& api = *appBloc_.apiBloc;

  // A row that holds the server's id was accepted by an earlier run: only its images remain.
  if (!row.submittedFormId) {
    Json payload = {{"form_id", row.formId ? Json(*row.formId) : Json(nullptr)},
                    {"answers", row.mappedAnswers.value_or(Json(nullptr))},
                    {"submit_time", row.submissionTime ? Json(*row.submissionTime) : Json(nullptr)},
                    {"latitude", row.latitude ? Json(*row.latitude) : Json(nullptr)},
                    {"longitude", row.longitude ? Json(*row.longitude) : Json(nullptr)}};
    auto response = co_await api.submitFormReturnSubmissionId(std::move(payload));
    const Json body = engine::parseJson(response.body);
    if (!body.is_object()) throw std::runtime_error("The submit answer is not an object: " + textForm(body));
    const Json id = body.value("submitted_form_id", Json(nullptr));
    if (!id.is_null() && !id.is_string())
      throw std::runtime_error("The submitted_form_id is not a text: " + textForm(id));
    row.submittedFormId = id.is_string() ? std::optional<std::string>(id.get<std::string>()) : std::nullopt;
    co_await PendingSubmissionData::updatePendingSubmission(row, db);
  }

  // A row without an images map has nothing to send.
  Json images = row.imagesToUpload && row.imagesToUpload->is_object() ? *row.imagesToUpload : Json::object();
  std::vector<std::pair<std::string, Future<bool>>> uploads;
  for (const auto& [name, entry] : images.items()) {
    auto path = entry.is_object() ? optionalText(entry, "path") : std::nullopt;
    if (!path) {
      uploads.emplace_back(name, Future<bool>::value(false));
      continue;
    }
    uploads.emplace_back(
        name,
        api.uploadImageAPI(*path, row.submittedFormId.value_or(""), optionalText(entry, "question_id").value_or(""),
                           optionalText(entry, "defect_id"), optionalText(entry, "signature_id")));
  }
  size_t refused = 0;
  for (auto& [name, upload] : uploads) {
    bool accepted = false;
    try {
      accepted = co_await upload;
    } catch (...) {
      accepted = false;
    }
    if (accepted)
      images.erase(name);
    else
      ++refused;
  }
  if (refused < uploads.size()) {
    // What the server took is never sent again.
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
  submitted.formData = row.mappedAnswers;
  submitted.formType = row.formType;
  unawaited(SubmittedFormData::insertSubmittedForm(std::move(submitted), db));
  unawaited(appBloc_.submittedFormsBloc->updateStream());
  appBloc_.uploadsBloc->clearFiles();
}

}  // namespace app
