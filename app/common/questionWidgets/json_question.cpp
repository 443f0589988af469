/*
 * Builds the editor of a JSON record and the actions behind its rows. editorBody snapshots the
 * record's entries into an Entries that every handler of that build shares. It then makes one row
 * per entry, with parts chosen by the entry's kind in dataType; a key with no kind that is not
 * named "Breach" gets only a spacer. A text change rebuilds the whole object from the snapshot and
 * writes it back. Yes/no, date and Breach picks change a single key in the live object and request
 * a redraw. The closing button either appends the entry as a defect or pops the editor's own sheet
 * route.
 */
#include "app/common/questionWidgets/json_question.h"

#include "app/common/questionWidgets/bottom_sheet.h"
#include "app/common/questionWidgets/date_question.h"
#include "app/common/questionWidgets/image_upload_selector.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "app/developerTools/simple_console_debugging.h"
#include "app/pages/signature_page.h"

namespace app {

namespace ui = engine::ui;
using packages::DateFormat;
using packages::DateTime;

namespace {

// What the handlers of one build share: the entries as that build saw them.
struct Entries {
  // Parallel vectors: names[i] is the key whose value is values[i], in the order the record's
  // object iterated when the build ran.
  std::vector<std::string> names;
  std::vector<Json> values;
};

std::string valueText(const Json& value) { return value.is_string() ? value.get<std::string>() : textForm(value); }

// An entry counts as missing when it is absent, null or the empty string; false and 0 are answers,
// so an unticked box never blocks a defect.
bool isEmptyEntry(const Json* value) { return !value || value->is_null() || *value == Json(""); }

ViewPtr heading(const std::string& name, const ThemeBloc& theme) {
  return ui::make<ui::Align>({ui::Alignment::topLeft(), ui::text(name, theme.getFonts().blackButtonText())});
}

void settingModalBottomSheetSorting(BuildContext& context, FormsBloc* forms, const ThemeBloc* theme,
                                    const std::weak_ptr<JsonQuestionData>& weak) {
  unawaited(showQuestionSheet(
      context,
      [forms, theme, weak](BuildContext& sheetContext) {
        // A pick writes the chosen reference into "Breach" of the live data, closes the sheet from
        // the picker's context and asks for a redraw.
        return pickList(sheetContext, *theme, breachReferences(), [forms, weak](size_t i, BuildContext& pickedFrom) {
          auto record = weak.lock();
          if (!record) return;
          (*record->additionalData)["Breach"] = breachReferences()[i];
          ui::Navigator::pop(pickedFrom);
          forms->updateStream();
        });
      },
      true));
}

Future<void> pickEntryDate(std::weak_ptr<ui::BuildContext> weakContext, std::weak_ptr<JsonQuestionData> weak,
                           FormsBloc* forms, int64_t position, std::string name) {
  simpleConsoleDebugging("tempDateHolderDateSelecte", currentTrace(), "null");
  auto context = weakContext.lock();
  if (!context) co_return;
  // The picker is started while the context is held, and then the strong reference is dropped, so
  // the wait does not keep a closed row alive.
  auto picking = pickFormDate(*context);
  context.reset();
  std::optional<DateTime> picked = co_await picking;
  auto record = weak.lock();
  // A cancelled picker or a discarded record leaves the entry as it was.
  if (!picked || !record) co_return;
  (*record->additionalData)[name] = picked->toIso8601String();
  writeBack(*forms, position, record);
  forms->updateStream();
}

// Checks the entry being recorded and appends it to the record's defects; the first missing entry is named
// in a message instead and nothing is appended.
void addDefect(BuildContext& editorContext, FormsBloc& forms, DialogBloc& dialogs, JsonQuestionData& record) {
  Json& data = *record.additionalData;
  // Both lists become empty arrays when absent or null, so the append below always lands in an
  // array.
  for (const char* list : {"defects", "signatures"}) {
    if (!data.contains(list) || data[list].is_null()) data[list] = Json::array();
  }
  Json entry = Json::object();
  // The defect id is copied even when it is empty, or as null when it is missing; it is the one
  // field that is not checked.
  entry["defect_id"] = data.contains("defect_id") ? data["defect_id"] : Json();
  for (auto it = data.begin(); it != data.end(); ++it) {
    const std::string& name = it.key();
    // The id and the two lists are bookkeeping rather than entries of the defect, so they are
    // neither checked nor copied.
    if (name == "defect_id" || name == "defects" || name == "signature_id" || name == "signatures") continue;
    // The first missing entry stops the loop before anything is appended, so a defect is either
    // added complete or not added at all.
    if (isEmptyEntry(&it.value())) {
      dialogs.setContext(editorContext);
      unawaited(dialogs.textNotification(name + " is missing"));
      return;
    }
    entry[name] = it.value();
  }
  data["defects"].push_back(std::move(entry));
  std::string text = textForm(data);
  simpleConsoleDebugging("Defects Question", currentTrace(), text);
  engine::developerLog(text);
  forms.updateStream();
  record.resetAdditionalData();
  // The editor closes only after a successful append; a missing entry returns above and leaves it
  // open.
  ui::Navigator::pop(editorContext);
}

}  // namespace

// Built once on the first call and returned by reference; the index a pick list reports is an
// index into this same list.
const std::vector<std::string>& breachReferences() {
  static const std::vector<std::string> kReferences = {
      "Home Building Act 1989 (NSW) under Section 18B Clause (a).",
      "National Construction Code (NCC \u2013 Volume 1) \u2013 Performance Requirement FP1.1.",
      "AS 3500.3 Plumbing and drainage, Part 3: Stormwater drainage \u2013 Section 5: Surface Drainage Systems "
      "Design",
      "Guide to Standards and Tolerances (2007): Section 13 \u2013 Wet areas, decks and balconies"};
  return kReferences;
}

namespace {

// The editor reads the keyboard inset in a context of its own, so the keyboard rebuilds the editor and not
// the screen around it (a rebuilt screen would put the records' values back into fields being typed in).
ViewPtr editorBody(int64_t position, const std::shared_ptr<JsonQuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  FormsBloc* forms = container.formsBloc.get();
  const ThemeBloc* theme = container.themeBloc.get();
  DialogBloc* dialogs = container.dialogBloc.get();
  // While the keyboard is up (an inset above 0), yes/no rows are hidden and a spacer as high as
  // the inset ends the column.
  const float keyboard = ui::MediaQuery::of(context).viewInsets.bottom;
  // Without a dataType, every entry has kind "" and shows only its spacer, unless it is named
  // "Breach".
  const Json kinds = question->dataType ? *question->dataType : Json::object();

  auto entries = std::make_shared<Entries>();
  for (auto it = question->additionalData->begin(); it != question->additionalData->end(); ++it) {
    entries->names.push_back(it.key());
    entries->values.push_back(it.value());
  }
  std::weak_ptr<JsonQuestionData> weak = question;
  // A text change: this build's entries, with the typed text in place, become the record's data.
  auto changeText = [forms, position, weak, entries](size_t i, bool redraw) {
    return [forms, position, weak, entries, i, redraw](const std::string& text) {
      auto record = weak.lock();
      if (!record) return;
      entries->values[i] = text;
      Json rebuilt = Json::object();
      // The object is built from this build's snapshot rather than the live object, with the typed
      // text at index i; every other key keeps the value seen when this build ran.
      for (size_t k = 0; k < entries->names.size(); ++k) rebuilt[entries->names[k]] = entries->values[k];
      record->additionalData = std::make_shared<Json>(std::move(rebuilt));
      writeBack(*forms, position, record);
      if (redraw) forms->updateStream();
    };
  };

  ui::Views rows;
  for (size_t i = 0; i < entries->names.size(); ++i) {
    const std::string name = entries->names[i];
    const Json value = entries->values[i];
    const std::string kind = kinds.contains(name) && kinds[name].is_string() ? kinds[name].get<std::string>() : "";
    const bool dateKind = kind == "date" || kind == "chemical_and_date";
    // One controller per entry lasts for this build and is captured by the row's Builder, so row
    // rebuilds keep the typed text; date rows get an empty one because they show a text instead.
    auto controller = ui::TextEditingController::create(dateKind ? "" : valueText(value));
    // Each row has its own Builder, so it locks the record again when it rebuilds and has a
    // context of its own for the pickers and sheets it opens.
    rows.push_back(ui::make<ui::Builder>({[=](BuildContext& rowContext) -> ViewPtr {
      auto record = weak.lock();
      if (!record) return ui::empty();
      ui::Views parts{ui::sizedBox(std::nullopt, 20)};
      if (kind == "image_upload") parts.push_back(imageUploadSelector(record, rowContext));
      if (kind == "sign") {
        // A signature id that is not a text is passed on as none.
        const Json& id =
            record->additionalData->contains("signature_id") ? (*record->additionalData)["signature_id"] : Json();
        parts.push_back(
            ui::sizedBox(std::nullopt, 400,
                         ui::make<SignaturePage>(
                             {.mode = std::string(SignaturePage::kMultiSign),
                              .questionId = record->questionId,
                              .signatureId = id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt,
                              .question = record})));
      }
      if (kind == "int") {
        parts.push_back(heading(name, *theme));
        parts.push_back(ui::make<ui::TextField>(
            {.controller = controller, .decoration = {.labelText = name}, .onChanged = changeText(i, false)}));
      }
      // "Breach" is left out here, so a text-kind "Breach" gets only the read-only row below.
      if (kind == "text" && name != "Breach") {
        parts.push_back(heading(name, *theme));
        parts.push_back(ui::make<ui::TextField>(
            {.controller = controller, .decoration = {.labelText = name}, .onChanged = changeText(i, true)}));
        parts.push_back(ui::sizedBox(std::nullopt, 10));
      }
      if (name == "Breach") {
        // Read-only: the reference comes from the pick list, so nothing typed here can be lost at a redraw.
        std::weak_ptr<ui::BuildContext> weakRow = rowContext.weak();
        parts.push_back(heading(name, *theme));
        parts.push_back(ui::make<ui::TextField>({.controller = controller,
                                                 .decoration = {.labelText = name},
                                                 .readOnly = true,
                                                 .onTap = [weakRow, forms, theme, weak] {
                                                   if (auto c = weakRow.lock())
                                                     settingModalBottomSheetSorting(*c, forms, theme, weak);
                                                 }}));
        parts.push_back(ui::sizedBox(std::nullopt, 10));
      }
      if (kind == "boolean" && keyboard <= 0) {
        // ticked is this build's value, and the handler stores its opposite, so a tap on an
        // unticked box stores true.
        const bool ticked = value == Json(true);
        parts.push_back(ui::make<ui::CheckboxListTile>({.title = ui::text(name, theme->getFonts().blackButtonText()),
                                                        .value = ticked,
                                                        .onChanged = [forms, position, weak, name, ticked](bool) {
                                                          auto target = weak.lock();
                                                          if (!target) return;
                                                          (*target->additionalData)[name] = !ticked;
                                                          writeBack(*forms, position, target);
                                                          print("set as true");
                                                          forms->updateStream();
                                                        }}));
        parts.push_back(ui::make<ui::Divider>({.height = 20}));
      }
      if (kind == "date") {
        std::weak_ptr<ui::BuildContext> weakRow = rowContext.weak();
        parts.push_back(ui::make<ui::GestureDetector>(
            {ui::make<ui::Container>(
                 {.height = 48.f,
                  .margin = ui::EdgeInsets::all(16),
                  .decoration = theme->getDecorations().saveButtonDecorations(),
                  .child = ui::make<ui::Center>(
                      {ui::text("Set Date Applied", ui::TextStyle{.color = theme->getColors().secondary()})})}),
             [weakRow, weak, forms, position, name] {
               unawaited(pickEntryDate(weakRow, weak, forms, position, name));
             }}));
        // A stored text that parses as a date is shown as day-month-year, any other non-empty
        // value is shown as stored, and a missing or empty entry keeps the prompt.
        const Json* stored = record->additionalData->contains(name) ? &(*record->additionalData)[name] : nullptr;
        std::string shown = "Please Select Date Applied";
        if (!isEmptyEntry(stored)) {
          auto parsed = stored->is_string() ? DateTime::tryParse(stored->get<std::string>()) : std::nullopt;
          shown = parsed ? DateFormat("dd-MM-yyyy").format(*parsed) : valueText(*stored);
        }
        parts.push_back(ui::text(shown, theme->getFonts().blackButtonText()));
      }
      return ui::make<ui::Column>({.children = parts, .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
    }}));
  }

  ui::Views column{ui::make<ui::Align>({ui::Alignment::topLeft(), questionText(question->questionDescription, *theme)}),
                   ui::make<ui::ListView>({.children = rows, .shrinkWrap = true, .scrollable = false})};
  // A "multi_sig" record gets no closing button.
  if (question->questionType != "multi_sig") {
    const bool defects = question->questionType == "defects";
    std::weak_ptr<ui::BuildContext> weakEditor = context.weak();
    column.push_back(ui::make<ui::ElevatedButton>(
        {.onPressed =
             [weakEditor, forms, dialogs, weak, defects] {
               auto editor = weakEditor.lock();
               auto record = weak.lock();
               if (!editor || !record) return;
               if (defects) {
                 addDefect(*editor, *forms, *dialogs, *record);
                 return;
               }
               // "Done" closes the editor sheet it sits in. Shown inline on the form screen it has
               // nothing of its own to close, and must never close the form itself.
               ui::Route* holder = ui::Route::of(*editor);
               if (holder && !holder->isPageRoute() && holder->navigator()) holder->navigator()->popRoute(*holder);
             },
         .child = ui::text(defects ? "Add Defect" : "Done", theme->getFonts().defaultWhiteTextFont()),
         .style = ui::ButtonStyle{.backgroundColor = ui::Colors::black,
                                  .radius = 4,
                                  .minWidth = ui::MediaQuery::of(context).size.width,
                                  .minHeight = 48}},
        ui::ValueKey("editor-button")));
  }
  column.push_back(ui::sizedBox(std::nullopt, 10));
  if (keyboard > 0) column.push_back(ui::sizedBox(std::nullopt, keyboard));
  return ui::make<ui::SingleChildScrollView>(
      {ui::make<ui::Column>({.children = column,
                             .crossAxisAlignment = ui::CrossAxisAlignment::stretch,
                             .mainAxisSize = ui::MainAxisSize::min})});
}

}  // namespace

// The outer context goes unused; the Builder gives editorBody an inner context, so reads of the
// keyboard inset register with that inner element only.
ViewPtr jsonQuestion(int64_t position, const std::shared_ptr<JsonQuestionData>& question, BuildContext& /*context*/) {
  return ui::make<ui::Builder>(
      {[position, question](BuildContext& inner) { return editorBody(position, question, inner); }});
}

}  // namespace app
