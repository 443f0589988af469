#include "app/pages/form_page.h"

#include "app/common/questionWidgets/boolean_question.h"
#include "app/common/questionWidgets/date_question.h"
#include "app/common/questionWidgets/dependent_question.h"
#include "app/common/questionWidgets/integer_input.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "app/common/questionWidgets/text_question.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/pages/signature_page.h"
#include "packages/date_time/date_time.h"

namespace app {

namespace ui = engine::ui;

namespace {

class FormPageState : public ui::StateOf<FormPage> {
 public:
  ViewPtr build(BuildContext& context) override {
    auto& container = appBlocOf(context);
    FormsBloc* forms = container.formsBloc.get();
    const ThemeBloc* theme = container.themeBloc.get();
    auto body = ui::make<ui::StreamBuilder<bool>>(
        {.stream = forms->statusStream(),
         .initialData = false,
         .builder = [forms, theme](BuildContext& inner, const ui::AsyncSnapshot<bool>&) -> ViewPtr {
           const auto form = forms->getSelectedForm();
           if (!form) return ui::empty();
           ui::Views entries;
           entries.reserve(form->questions().size());
           // The list is copied: a control may replace a record of the form while its row is built.
           const auto questions = form->questions();
           for (size_t i = 0; i < questions.size(); ++i) {
             ViewPtr title = ui::empty();
             if (i == 0) {
               title = ui::make<ui::Padding>(
                   {ui::EdgeInsets::only(0, 0, 0, 10),
                    ui::make<ui::Align>({ui::Alignment::topLeft(),
                                         ui::text(form->formName().value_or(""), theme->getFonts().basePageTitle())})});
             }
             entries.push_back(ui::make<ui::Column>(
                 {.children = {title, displayQuestion(inner, static_cast<int64_t>(i), questions[i])},
                  .crossAxisAlignment = ui::CrossAxisAlignment::stretch},
                 ui::ValueKey("question-" + std::to_string(i))));
           }
           return ui::make<ui::ListView>({.children = std::move(entries), .shrinkWrap = true});
         }});
    return ui::make<ui::Scaffold>(
        {.appBar = ui::make<ui::AppBar>({.iconColor = theme->getDecorations().appBarIconColor().color}),
         .body = ui::make<ui::Padding>({ui::EdgeInsets::only(24, 0, 24, 0), body}),
         .resizeToAvoidBottomInset = false});
  }
};

template <class Kind>
std::shared_ptr<Kind> controlRecord(BuildContext& context, int64_t index) {
  return recordAt<Kind>(*appBlocOf(context).formsBloc, index);
}

}  // namespace

std::unique_ptr<ui::State> FormPage::createState() const { return std::make_unique<FormPageState>(); }

ViewPtr displayQuestion(BuildContext& context, int64_t index, const std::shared_ptr<QuestionData>& question) {
  if (!question || !question->questionType) return ui::empty();
  const std::string& type = *question->questionType;
  const ThemeBloc& theme = *appBlocOf(context).themeBloc;
  // Each kind's control; a record of another kind than the reader builds for the type shows nothing.
  auto gated = [&](auto record, auto build) -> ViewPtr {
    if (!record) return ui::empty();
    return dependentQuestion(*record, context, build(record));
  };
  auto padded = [&](ViewPtr row) -> ViewPtr {
    return ui::make<ui::Padding>({theme.getDecorations().questionPadding(), std::move(row)});
  };

  if (type == "boolean") {
    return padded(gated(controlRecord<BooleanInputQuestionData>(context, index),
                        [&](auto r) { return booleanQuestion(index, r, context); }));
  }
  if (type == "text") {
    return padded(gated(controlRecord<TextInputQuestionData>(context, index),
                        [&](auto r) { return textQuestion(index, r, context); }));
  }
  if (type == "date" || type == "time" || type == "datetime") {
    return padded(
        gated(controlRecord<TextInputQuestionData>(context, index), [&](auto r) { return date(index, r, context); }));
  }
  if (type == "int") {
    return padded(gated(controlRecord<IntegerInputQuestionData>(context, index),
                        [&](auto r) { return integerInput(r, context); }));
  }
  if (type == "sign") {
    // The form's DONE button; its "Date" always holds the time of the last redraw.
    if (auto record = controlRecord<JsonQuestionData>(context, index))
      (*record->additionalData)["Date"] = packages::DateTime::now().toIso8601String();
    return signaturePopUpQuestion(index, context);
  }
  return ui::empty();
}

}  // namespace app
