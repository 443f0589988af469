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
  auto preferences = co_await packages::SharedPreferences::getInstance(appBloc_.messenger());
  std::optional<std::string> body;
  if (preferences->containsKey(kFormsKey)) {
    body = cachedBody(*preferences);
    if (!body) unawaited(preferences->remove(kFormsKey));
  }
  // No cache, or one that can no longer be read (it was dropped): the server is asked again.
  if (!body) body = co_await fetchIntoCache(preferences, true);
  readBody(std::move(*body));
}

Future<void> FormsBloc::forcePullForms() {
  auto preferences = co_await packages::SharedPreferences::getInstance(appBloc_.messenger());
  readBody(co_await fetchIntoCache(preferences, false));
}

Future<std::string> FormsBloc::fetchIntoCache(std::shared_ptr<packages::SharedPreferences> preferences,
                                              bool printBody) {
  auto response = co_await appBloc_.apiBloc->getForms();
  if (printBody) print(response.body);
  // The body is kept as a JSON string; the store answers from memory at once, so the write is
  // not waited for, and what is read back from it is this very body. The body moves through the
  // string value and back out of it: a list of forms can be large, and a copy would double it.
  Json asString(std::move(response.body));
  std::string cached = asString.dump();
  std::string body = std::move(asString.get_ref<std::string&>());
  unawaited(preferences->setString(kFormsKey, std::move(cached)));
  co_return body;
}

std::optional<std::string> FormsBloc::cachedBody(const packages::SharedPreferences& preferences) {
  std::string why;
  if (auto stored = preferences.getString(kFormsKey)) {
    Json cached = engine::tryParseJson(*stored, &why);
    if (cached.is_string()) return std::move(cached.get_ref<std::string&>());
    if (!cached.is_discarded()) why = std::string("it holds ") + cached.type_name() + ", not a JSON string";
  } else {
    why = "it is not a text";
  }
  print("The cached forms cannot be read (" + why + "); they are dropped and fetched again");
  return std::nullopt;
}

void FormsBloc::readBody(std::string body) {
  // The list is read a form at a time: only one entry's value is alive beside the records.
  std::vector<std::shared_ptr<FormData>> forms;
  std::string failure;
  Json top;
  try {
    top = engine::readJsonList(
        body,
        [&](Json&& entry) {
          if (!entry.is_object()) throw std::runtime_error("A form in the list is not an object: " + textForm(entry));
          forms.push_back(std::make_shared<FormData>(FormData::fromJson(entry)));
        },
        &failure);
  } catch (const std::exception& e) {
    print(e.what());
    return;
  }
  body = {};  // read: a long list's text is not held beside its records
  // An object (an error answer, for one) leaves the list as it was, silently.
  if (top.is_object()) return;
  try {
    if (top.is_discarded()) throw engine::JsonParseError(failure);
    if (!top.is_array()) throw std::runtime_error("The forms answer is not a list: " + textForm(top));
    setForms(std::move(forms));
  } catch (const std::exception& e) {
    print(e.what());
  }
}

}  // namespace app
