#include "app/BLoCs/forms_bloc.h"

#include <stdexcept>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "packages/shared_preferences/shared_preferences.h"

namespace app {

FormsBloc::FormsBloc(AppBloc& appBloc) : appBloc_(appBloc) {}

void FormsBloc::setForms(std::vector<std::shared_ptr<FormData>> forms) {
  forms_ = std::move(forms);
  updateStream();
}

void FormsBloc::updateStream() {
  streamController_.add(true);
  simpleConsoleDebugging("Updating Form Page Stream", currentTrace(), "update Trirggered");
}

Future<void> FormsBloc::pullForms() {
  auto preferences = co_await packages::SharedPreferences::getInstance();
  if (!preferences->containsKey(kFormsKey)) co_await fetchIntoCache(preferences, true);
  readCache(*preferences);
}

Future<void> FormsBloc::forcePullForms() {
  auto preferences = co_await packages::SharedPreferences::getInstance();
  co_await fetchIntoCache(preferences, false);
  readCache(*preferences);
}

Future<void> FormsBloc::fetchIntoCache(std::shared_ptr<packages::SharedPreferences> preferences, bool printBody) {
  auto response = co_await appBloc_.apiBloc->getForms();
  if (printBody) print(response.body);
  // The body is kept as a JSON string; the store answers from memory at once, so the write is
  // not waited for.
  unawaited(preferences->setString(kFormsKey, Json(response.body).dump()));
}

void FormsBloc::readCache(const packages::SharedPreferences& preferences) {
  // A cache that is not a JSON string fails the pull.
  const Json cached = Json::parse(preferences.getString(kFormsKey).value_or("null"));
  if (!cached.is_string()) throw std::runtime_error("The cached forms are not a JSON string");
  const std::string body = cached.get<std::string>();

  const Json decoded = Json::parse(body, nullptr, false);
  // An object (an error answer, for one) leaves the list as it was, silently.
  if (!decoded.is_discarded() && decoded.is_object()) return;
  try {
    const Json list = Json::parse(body);
    if (!list.is_array()) throw std::runtime_error("The forms answer is not a list: " + textForm(list));
    std::vector<std::shared_ptr<FormData>> forms;
    for (const auto& entry : list) {
      if (!entry.is_object()) throw std::runtime_error("A form in the list is not an object: " + textForm(entry));
      forms.push_back(std::make_shared<FormData>(FormData::fromJson(entry)));
    }
    setForms(std::move(forms));
  } catch (const std::exception& e) {
    print(e.what());
  }
}

}  // namespace app
