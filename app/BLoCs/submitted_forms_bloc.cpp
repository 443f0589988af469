#include "app/BLoCs/submitted_forms_bloc.h"

#include <stdexcept>
#include <utility>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/json_text.h"

namespace app {

packages::Database SubmittedFormsBloc::database() const {
  return appBloc_.databaseBloc->getDatabase().value_or(packages::Database());
}

void SubmittedFormsBloc::setForms(std::vector<SubmittedFormData> forms) {
  forms_ = std::move(forms);
  unawaited(updateStream());
}

void SubmittedFormsBloc::clearBloc() {
  forms_ = std::vector<SubmittedFormData>();
  unawaited(updateStream());
}

Future<void> SubmittedFormsBloc::updateStream() {
  const auto alive = lifetime();
  auto forms = co_await SubmittedFormData::getSubmittedForms(database());
  if (!alive) co_return;
  forms_ = std::move(forms);
  streamController_.add(true);
  simpleConsoleDebugging("Updating Form Page Stream", currentTrace(), "update Trirggered");
}

Future<void> SubmittedFormsBloc::pullSubmittedForms() { return pull(false); }

Future<void> SubmittedFormsBloc::forcePullSubmittedForms() { return pull(true); }

Future<void> SubmittedFormsBloc::pull(bool everyForm) {
  const auto alive = lifetime();
  auto response = co_await appBloc_.apiBloc->getSubmittedForms();
  if (!alive) co_return;
  std::string failure;
  Json list = engine::tryParseJson(response.body, &failure);
  // Taken out and dropped: assigning an empty response would keep the body's room.
  (void)std::exchange(response, {});
  // An object (an error answer) or null ends the pull: nothing stored, nothing published.
  if (list.is_object() || list.is_null()) co_return;

  print("Successful Event Call");
  if (list.is_discarded()) throw engine::JsonParseError(failure);
  if (!list.is_array()) throw std::runtime_error("The submitted forms answer is not a list: " + textForm(list));
  // The whole list is read before anything is stored.
  std::vector<SubmittedFormData> records;
  records.reserve(list.size());
  for (auto& entry : list) {
    if (!entry.is_object()) throw std::runtime_error("A submitted form is not an object: " + textForm(entry));
    records.push_back(SubmittedFormData::fromJson(entry));
    entry = nullptr;  // read: the list shrinks as the records grow
  }
  list = nullptr;
  for (auto& record : records) {
    if (!everyForm) {
      // A form recorded with the answers the device sent (the server's could not be read then) is
      // fetched again: those lack the addresses of its photos.
      const bool stored = co_await SubmittedFormData::checkServerAnswersStored(database(), record.submittedFormId);
      if (!alive) co_return;
      if (stored) continue;
    }
    auto answers = co_await appBloc_.apiBloc->getSubmittedFormAnswers(record.submittedFormId.value_or(""));
    if (!alive) co_return;
    // The answers are stored as the compact text of their value, written in one pass over the body:
    // the value itself is never built.
    std::string text, error;
    const Json::value_t kind = engine::appendCompactJson(text, answers.body, &error);
    if (kind == Json::value_t::discarded) throw engine::JsonParseError(error);
    if (kind != Json::value_t::object && kind != Json::value_t::null) {
      std::string message = "The answers of a submitted form are not an object: ";
      engine::appendTextFormOfJson(message, answers.body);
      throw std::runtime_error(message);
    }
    (void)std::exchange(answers, {});  // the body's room goes with it
    if (kind == Json::value_t::object)
      record.formData = engine::JsonText(std::move(text), true);
    else
      record.formData.reset();
    // The record is not read again (the list is reloaded from the table), so its answers go with it.
    co_await SubmittedFormData::insertSubmittedForm(std::move(record), database());
    if (!alive) co_return;
  }
  auto forms = co_await SubmittedFormData::getSubmittedForms(database());
  if (!alive) co_return;
  forms_ = std::move(forms);
  if (!everyForm) unawaited(updateStream());
}

}  // namespace app
