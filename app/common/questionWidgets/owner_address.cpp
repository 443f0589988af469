/*
 * Builds the owner-address control: a required marker, the question text, a "Select Address"
 * button and one text field for each address part. Each field edits one member of the record's
 * AddressData through a member pointer taken from a fixed table, and writes the whole record back
 * into the selected form on every change. The button's sheet holds only an empty box.
 */
#include "app/common/questionWidgets/owner_address.h"

#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/question_widget_support.h"

namespace app {

namespace ui = engine::ui;

namespace {

void settingModalBottomSheetSorting(BuildContext& context) {
  unawaited(showQuestionSheet(
      context,
      [](BuildContext& sheetContext) {
        // Height times 1.5 over 3 is half the screen: a screen 800 high gives a box 400 high.
        return ui::sizedBox(std::nullopt, ui::MediaQuery::of(sheetContext).size.height / 3 * 1.5f);
      },
      false));
}

using Field = std::optional<std::string> AddressData::*;

}  // namespace

ViewPtr ownerAddress(int64_t position, const std::shared_ptr<AddressQuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc& theme = *container.themeBloc;
  // Label and member-pointer pairs, built once; their order is the order of the text fields in the
  // column.
  static const std::pair<const char*, Field> kFields[] = {{"Address Line One", &AddressData::addressOne},
                                                          {"Address Line Two", &AddressData::addressTwo},
                                                          {"Suburb", &AddressData::suburb},
                                                          {"State", &AddressData::state},
                                                          {"Postcode", &AddressData::postcode},
                                                          {"Country", &AddressData::country}};

  // The tap holds the context weakly, so a tap after that context is gone opens nothing.
  std::weak_ptr<ui::BuildContext> weakContext = context.weak();
  auto button = ui::make<ui::GestureDetector>(
      {ui::make<ui::Container>({.height = 48.f,
                                .margin = ui::EdgeInsets::all(16),
                                .decoration = theme.getDecorations().saveButtonDecorations(),
                                .child = ui::make<ui::Center>({ui::text(
                                    "Select Address", ui::TextStyle{.color = theme.getColors().secondary()})})}),
       [weakContext] {
         if (auto c = weakContext.lock()) settingModalBottomSheetSorting(*c);
       }});

  ui::Views children{requiredMarker(question->questionData, theme),
                     questionText(question->questionData.questionDescription, theme), button};
  std::weak_ptr<AddressQuestionData> weak = question;
  for (const auto& [label, field] : kFields) {
    // Starts from the member's current value, with an absent value shown as the empty text.
    auto controller = ui::TextEditingController::create((question->address.*field).value_or(""));
    children.push_back(ui::make<ui::TextField>({.controller = controller,
                                                .decoration = {.labelText = label},
                                                .keyboardType = ui::TextInputType::text,
                                                .onChanged = [forms, position, weak, field](const std::string& text) {
                                                  // The record is held weakly, so once it is gone
                                                  // typing changes nothing. Otherwise `field` picks
                                                  // the member: typing in "Suburb" sets
                                                  // address.suburb.
                                                  auto record = weak.lock();
                                                  if (!record) return;
                                                  record->address.*field = text;
                                                  // There is no updateStream call here, so the form is
                                                  // not rebuilt while the user types.
                                                  writeBack(*forms, position, record);
                                                }}));
  }
  return ui::make<ui::Container>(
      {.child = ui::make<ui::Column>({.children = children, .crossAxisAlignment = ui::CrossAxisAlignment::stretch})});
}

}  // namespace app
