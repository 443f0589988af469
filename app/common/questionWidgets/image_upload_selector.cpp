/*
 * Builds the photo control for a question: a required marker where the record wraps question data,
 * the description unless it is a "defects" record, and a part that rebuilds on every upload-status
 * event. That part lists each queued upload by file name and shows either "uploading" or an "Add
 * Photo" button that opens the photo-source dialog. Handlers hold the record and build context
 * weakly, so once either is gone they do nothing. The defect id is read from the record again at
 * each rebuild and at each press.
 */
#include "app/common/questionWidgets/image_upload_selector.h"

#include "app/common/questionWidgets/question_widget_support.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/text_input_question_data.h"
#include "app/developerTools/simple_console_debugging.h"

namespace app {

namespace ui = engine::ui;

namespace {

// Keeps the text after the last slash, so "/a/b/photo.jpg" gives "photo.jpg"; a path without a
// slash is returned whole.
std::string fileName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only text-input and JSON records carry an inner question data with the required flag; any other
// record gets the empty view instead of a marker.
const QuestionData* wrappedOf(const QuestionData& record) {
  if (auto* text = dynamic_cast<const TextInputQuestionData*>(&record)) return &text->questionData;
  if (auto* json = dynamic_cast<const JsonQuestionData*>(&record)) return &json->questionData;
  return nullptr;
}

// The defect being recorded: the text under "defect_id" of a "defects" record, nothing otherwise.
std::optional<std::string> currentDefectId(const QuestionData& record) {
  auto* json = dynamic_cast<const JsonQuestionData*>(&record);
  if (!json || !json->additionalData) return std::nullopt;
  auto it = json->additionalData->find("defect_id");
  if (it == json->additionalData->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

ViewPtr imageUploadSelector(const std::shared_ptr<QuestionData>& question, BuildContext& context) {
  auto& container = appBlocOf(context);
  const ThemeBloc* theme = container.themeBloc.get();
  UploadsBloc* uploads = container.uploadsBloc.get();
  DialogBloc* dialogs = container.dialogBloc.get();
  simpleConsoleDebugging("owner details widget", currentTrace(), textForm(question->toMap()));

  const bool defects = question->questionType == "defects";
  const QuestionData* wrapped = wrappedOf(*question);
  ui::Views children;
  children.push_back(wrapped ? requiredMarker(*wrapped, *theme) : ui::empty());
  children.push_back(defects ? ui::empty() : questionText(question->questionDescription, *theme));

  std::weak_ptr<QuestionData> weak = question;
  children.push_back(ui::make<ui::StreamBuilder<ImageUploadStatus>>(
      {.stream = uploads->imageUploadStatusStream(),
       .builder = [theme, uploads, dialogs, weak, defects](
                      BuildContext& part, const ui::AsyncSnapshot<ImageUploadStatus>& status) -> ViewPtr {
         // A record discarded since the build turns this part into the empty view on its next
         // rebuild.
         auto record = weak.lock();
         if (!record) return ui::empty();
         std::optional<std::string> defectId = defects ? currentDefectId(*record) : std::nullopt;
         ui::Views rows;
         // Every queued document gets a row, and the ones not listed become zero-height boxes, so
         // the row count always equals the document count.
         for (const auto& upload : *uploads->getDocuments()) {
           // With defects on, a document is listed only when both ids are present, its own is
           // non-empty and the two match; a record without a text "defect_id" therefore lists
           // none.
           bool listed =
               !defects || (defectId && upload.defectId && !upload.defectId->empty() && *upload.defectId == *defectId);
           rows.push_back(listed ? ui::text(fileName(upload.file)) : ui::sizedBox(std::nullopt, 0));
         }
         ViewPtr action;
         // While the stream reports Uploading, the text takes the button's place, so no dialog can
         // be opened from here until another status arrives.
         if (status.data == ImageUploadStatus::Uploading) {
           action = ui::text("uploading");
         } else {
           std::weak_ptr<ui::BuildContext> weakPart = part.weak();
           float width = ui::MediaQuery::of(part).size.width;
           action = ui::make<ui::ElevatedButton>(
               {.onPressed =
                    [dialogs, weak, weakPart, defects] {
                      auto target = weak.lock();
                      auto partContext = weakPart.lock();
                      if (!target || !partContext) return;
                      dialogs->setContext(*partContext);
                      // A record without a question id opens the dialog under an empty id.
                      std::string id = target->questionId.value_or("");
                      if (defects) {
                        // The defect id is read at press time, so the dialog gets the id the
                        // record holds then, not the one this rebuild listed by.
                        unawaited(dialogs->imageSelector(id, currentDefectId(*target)));
                      } else {
                        unawaited(dialogs->imageSelector(id));
                      }
                    },
                .child = ui::text("Add Photo", theme->getFonts().defaultWhiteTextFont()),
                .style = ui::ButtonStyle{
                    .backgroundColor = ui::Colors::black, .radius = 4, .minWidth = width, .minHeight = 48}});
         }
         return ui::make<ui::Column>(
             {.children = {ui::sizedBox(std::nullopt, 10),
                           ui::make<ui::ListView>({.children = rows, .shrinkWrap = true, .scrollable = false}),
                           ui::sizedBox(std::nullopt, 10), action},
              .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
       }}));
  return ui::make<ui::Column>({.children = children, .crossAxisAlignment = ui::CrossAxisAlignment::stretch});
}

}  // namespace app
