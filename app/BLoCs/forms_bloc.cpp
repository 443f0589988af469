#include "app/BLoCs/forms_bloc.h"

#include <stdexcept>
#include <utility>

#include "app/BLoCs/app_bloc.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/json_text.h"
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
  const auto alive = lifetime();
  auto preferences = co_await packages::SharedPreferences::getInstance(appBloc_.messenger());
  if (!alive) co_return;
  if (preferences->containsKey(kFormsKey)) {
    auto stored = preferences->getString(kFormsKey);
    // This copy of the store is let go while the list is read: it holds the cache's text once more.
    preferences.reset();
    if (auto body = cachedBody(std::move(stored))) {
      readBody(*body);
      co_return;
    }
    preferences = co_await packages::SharedPreferences::getInstance(appBloc_.messenger());
    if (!alive) co_return;
    unawaited(preferences->remove(kFormsKey));
  }
  // No cache, or one that can no longer be read (it was dropped): the server is asked again.
  co_await fetchReadAndCache(preferences, true);
}

Future<void> FormsBloc::forcePullForms() {
  const auto alive = lifetime();
  auto preferences = co_await packages::SharedPreferences::getInstance(appBloc_.messenger());
  if (!alive) co_return;
  co_await fetchReadAndCache(preferences, false);
}

Future<void> FormsBloc::fetchReadAndCache(std::shared_ptr<packages::SharedPreferences> preferences, bool printBody) {
  const auto alive = lifetime();
  auto response = co_await appBloc_.apiBloc->getForms();
  if (!alive) co_return;
  if (printBody) print(response.body);
  // The body is read before it is cached, and the cache is written whatever the reading found, as a
  // JSON string of the body text; the store answers from memory at once, so the write is not waited
  // for. In this order the body, the records and the cache's text are alive together only while the
  // text is written, and the body goes before the store takes its copies.
  readBody(response.body);
  std::string cached = engine::jsonStringLiteral(response.body);
  (void)std::exchange(response, {});  // taken out and dropped: assigning an empty one keeps the body's room
  unawaited(preferences->setString(kFormsKey, std::move(cached)));
}

std::optional<std::string> FormsBloc::cachedBody(std::optional<std::string> stored) {
  std::string why;
  if (stored) {
    if (auto text = engine::decodeJsonStringText(*stored)) return text;
    Json cached = engine::tryParseJson(*stored, &why);
    if (cached.is_string()) return std::move(cached.get_ref<std::string&>());
    if (!cached.is_discarded()) why = std::string("it holds ") + cached.type_name() + ", not a JSON string";
  } else {
    why = "it is not a text";
  }
  print("The cached forms cannot be read (" + why + "); they are dropped and fetched again");
  return std::nullopt;
}

void FormsBloc::readBody(const std::string& body) {
  // The list is read a form at a time: only one entry's value is alive beside the records.
  std::vector<std::shared_ptr<FormData>> forms;
  std::string failure;
  Json top;
  try {
    top = engine::readJsonList(
        body,
        [&](Json&& entry) {
          if (!entry.is_object()) throw std::runtime_error("A form in the list is not an object: " + textForm(entry));
          forms.push_back(std::make_shared<FormData>(FormData::fromJsonKeepingQuestionsAsText(entry)));
        },
        &failure);
  } catch (const std::exception& e) {
    print(e.what());
    return;
  }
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
