/*
 * Builds one labelled text field per key of a record's additional data, in the order the data's
 * object iterates. Null entries are filled before the fields are made: the two profile names from
 * the signed-in user, and every other key with an empty text. The field handlers share the names
 * and texts vectors, so each keystroke can rebuild the whole object from the latest text of every
 * field.
 */
#include "app/common/questionWidgets/json_parser.h"

#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

namespace {

// Strings are shown without quotes; any other value is shown as its JSON text, for example the
// number 12 as 12 and true as true.
std::string entryText(const Json& value) { return value.is_string() ? value.get<std::string>() : textForm(value); }

}  // namespace

ViewPtr jsonParser(int64_t position, const std::shared_ptr<AdditionalDetailsQuestionData>& question,
                   BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc& theme = *container.themeBloc;
  const auto& profile = container.loginBloc->userDetails();

  auto names = std::make_shared<std::vector<std::string>>();
  auto texts = std::make_shared<std::vector<std::string>>();
  std::vector<std::shared_ptr<ui::TextEditingController>> controllers;
  Json& entries = *question->additionalData;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    names->push_back(it.key());
    Json& value = it.value();
    if (value.is_null()) {
      // Without a restored profile the two names stay empty until one is there.
      // The names filled in from the profile are where the question begins: alone, they are no answer.
      if (it.key() == "Full Name") {
        if (profile) {
          value = profile->firstName + " " + profile->lastName;
          // The filled name is also copied into initialData under the same key.
          question->initialData[it.key()] = value;
          forms->updateStream();
        }
      } else if (it.key() == "Trading Name") {
        if (profile) {
          value = profile->accountName;
          question->initialData[it.key()] = value;
          forms->updateStream();
        }
      } else {
        value = "";
      }
    }
    // Only a profile name that was left null because no profile was there reaches this as null,
    // and it gets an empty field.
    texts->push_back(value.is_null() ? "" : entryText(value));
    controllers.push_back(ui::TextEditingController::create(texts->back()));
  }
  print("positiontest" + std::to_string(position));

  std::weak_ptr<AdditionalDetailsQuestionData> weak = question;
  ui::Views fields;
  for (size_t i = 0; i < names->size(); ++i) {
    fields.push_back(
        ui::make<ui::TextField>({.controller = controllers[i],
                                 .decoration = {.labelText = (*names)[i]},
                                 .onChanged = [forms, position, weak, names, texts, i](const std::string& text) {
                                   auto record = weak.lock();
                                   if (!record) return;
                                   (*texts)[i] = text;
                                   Json rebuilt = Json::object();
                                   // Every entry is written back as a text, so a number entry
                                   // becomes a string after the first keystroke in any field.
                                   for (size_t k = 0; k < names->size(); ++k) rebuilt[(*names)[k]] = (*texts)[k];
                                   record->additionalData = std::make_shared<Json>(std::move(rebuilt));
                                   writeBack(*forms, position, record);
                                 }}));
  }
  return ui::make<ui::Column>(
      {.children = {requiredMarker(question->questionData, theme), questionText(question->questionDescription, theme),
                    ui::sizedBox(std::nullopt, static_cast<float>(names->size()) * 80,
                                 ui::make<ui::ListView>({.children = fields, .scrollable = false}))},
       .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
}

}  // namespace app
