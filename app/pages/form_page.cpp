#include "app/pages/form_page.h"

#include "app/common/questionWidgets/add_complex_question.h"
#include "app/common/questionWidgets/boolean_question.h"
#include "app/common/questionWidgets/date_question.h"
#include "app/common/questionWidgets/dependent_question.h"
#include "app/common/questionWidgets/image_upload_selector.h"
#include "app/common/questionWidgets/integer_input.h"
#include "app/common/questionWidgets/json_parser.h"
#include "app/common/questionWidgets/json_question.h"
#include "app/common/questionWidgets/multiple_choice.h"
#include "app/common/questionWidgets/owner_address.h"
#include "app/common/questionWidgets/question_widget_support.h"
#include "app/common/questionWidgets/site_choice.h"
#include "app/common/questionWidgets/text_question.h"
#include "app/dataTypes/question_data_types/additional_details_question_data.h"
#include "app/dataTypes/question_data_types/address_question_data.h"
#include "app/dataTypes/question_data_types/boolean_input_question_data.h"
#include "app/dataTypes/question_data_types/integer_input_question_data.h"
#include "app/dataTypes/question_data_types/json_question_data.h"
#include "app/dataTypes/question_data_types/multiple_choice_question_data.h"
#include "app/pages/signature_page.h"
#include "engine/runtime/event_loop.h"
#include "engine/ui/navigator.h"
#include "packages/date_time/date_time.h"

namespace app {

namespace ui = engine::ui;

namespace {

ui::ViewPtr dialogButton(const std::string& label, ui::Color fill, ui::Color ink, ui::VoidCallback onPressed) {
  ui::ButtonStyle style;
  style.backgroundColor = fill;
  style.foregroundColor = ink;
  return ui::make<ui::ElevatedButton>(
      {std::move(onPressed), ui::text(label, ui::TextStyle{ink, 14, ui::FontWeight::bold}), style},
      ui::ValueKey(label));
}

// True when the user chose to discard the form. Cancel is the default: the highlighted button,
// and what a tap beside the dialog or Escape choose.
Future<bool> confirmDiscard(std::shared_ptr<BuildContext> context) {
  // The dialog builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto choice = co_await ui::showDialog(*context, [](BuildContext& dialogContext) -> ViewPtr {
    auto* nav = &ui::Navigator::of(dialogContext);
    auto body = ui::make<ui::Column>(
        {.children = {ui::text(kDiscardFormTitle, ui::TextStyle{ui::Colors::black87, 18, ui::FontWeight::bold}),
                      ui::sizedBox(std::nullopt, 12), ui::text(kDiscardFormWarning), ui::sizedBox(std::nullopt, 20),
                      ui::make<ui::Row>({.children = {dialogButton("Cancel", ui::Colors::black, ui::Colors::white,
                                                                   [nav] { nav->pop(false); }),
                                                      ui::sizedBox(12, std::nullopt),
                                                      dialogButton("Discard", ui::Colors::white, ui::Colors::red,
                                                                   [nav] { nav->pop(true); })},
                                         .mainAxisAlignment = ui::MainAxisAlignment::end})},
         .crossAxisAlignment = ui::CrossAxisAlignment::start,
         .mainAxisSize = ui::MainAxisSize::min});
    return ui::make<ui::Dialog>({ui::make<ui::Padding>({ui::EdgeInsets::all(20), body})});
  });
  co_return choice.has_value() && choice.type() == typeid(bool) && std::any_cast<bool>(choice);
}

class FormPageState : public ui::StateOf<FormPage> {
 public:
  ViewPtr build(BuildContext& context) override {
    if (!snapshotTaken_) {
      // What the form held when it was opened: leaving it loses only what differs from this. Taken
      // once the first build is done, since the controls fill in some of their records' defaults
      // while they build.
      snapshotTaken_ = true;
      engine::EventLoop::current().scheduleMicrotask([this, alive = context.weak()] {
        if (alive.expired()) return;
        if (const auto& form = appBlocOf(this->context()).formsBloc->getSelectedForm()) opened_ = formWorkState(*form);
      });
    }
    return ui::make<ui::PopScope>({.child = page(context),
                                   .mayPop = [this] { return mayLeave(Leaving::route); },
                                   .mayCloseWindow = [this] { return mayLeave(Leaving::window); }});
  }

 private:
  enum class Leaving { route, window };

  bool holdsWork() {
    auto& container = appBlocOf(context());
    const auto& documents = container.uploadsBloc->getDocuments();
    if (documents && !documents->empty()) return true;
    const auto& form = container.formsBloc->getSelectedForm();
    return form && formWorkState(*form) != opened_;
  }

  // Leaving a form that holds work asks first; the answer closes the route or the window later.
  bool mayLeave(Leaving leaving) {
    if (!holdsWork()) return true;
    // One question at a time; a close of the window meanwhile makes its Discard close the window.
    if (asking_) {
      if (leaving == Leaving::window) leaving_ = Leaving::window;
      return false;
    }
    leaving_ = leaving;
    unawaited(askThenLeave());
    return false;
  }

  Future<void> askThenLeave() {
    asking_ = true;
    auto here = context().weak();
    std::weak_ptr<ui::Route> route;
    if (ui::Route* r = ui::Route::of(context())) route = r->weak_from_this();
    bool discard = false;
    try {
      auto asked = confirmDiscard(here.lock());
      discard = co_await asked;
    } catch (const std::exception& e) {
      print(std::string("The discard question could not be shown: ") + e.what());
    }
    auto shown = here.lock();
    if (!shown || !shown->mounted()) co_return;
    asking_ = false;
    if (!discard) co_return;
    if (leaving_ == Leaving::window) {
      ui::closeWindow(*shown);
    } else if (auto r = route.lock(); r && r->navigator()) {
      r->navigator()->popRoute(*r);
    }
  }

  ViewPtr page(BuildContext& context) {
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

  Json opened_ = Json::array();
  bool snapshotTaken_ = false;
  bool asking_ = false;
  Leaving leaving_ = Leaving::route;
};

template <class Kind>
std::shared_ptr<Kind> controlRecord(BuildContext& context, int64_t index) {
  return recordAt<Kind>(*appBlocOf(context).formsBloc, index);
}

}  // namespace

std::unique_ptr<ui::State> FormPage::createState() const { return std::make_unique<FormPageState>(); }

bool questionIsShown(const FormData& form, const QuestionData& question) {
  // The kinds the form screen shows without the dependency gate.
  static const char* const kUngated[] = {"defects", "multi_sig", "site", "owner_details", "owner_address", "sign"};
  const std::string type = question.questionType.value_or("");
  for (const char* t : kUngated)
    if (type == t) return true;
  return dependencyHolds(question, form);
}

namespace {

// Most kinds keep what the inspector entered in their own record (the details and address fields, the
// choices, the editors), not in the question's common fields, and a part-filled record has no answer map
// yet: what they hold is compared as it stands.
Json typedAnswerOf(const QuestionData& question) {
  if (const auto* r = dynamic_cast<const AdditionalDetailsQuestionData*>(&question)) return *r->additionalData;
  if (const auto* r = dynamic_cast<const JsonQuestionData*>(&question)) return *r->additionalData;
  if (const auto* r = dynamic_cast<const AddressQuestionData*>(&question)) return r->address.toMap();
  if (const auto* r = dynamic_cast<const BooleanInputQuestionData*>(&question))
    return r->booleanInput ? Json(*r->booleanInput) : Json(nullptr);
  if (const auto* r = dynamic_cast<const IntegerInputQuestionData*>(&question)) return r->integerInput;
  if (const auto* r = dynamic_cast<const MultipleChoiceQuestionData*>(&question))
    return r->integerInput ? Json(*r->integerInput) : Json(nullptr);
  return nullptr;
}

}  // namespace

Json formWorkState(const FormData& form) {
  Json state = Json::array();
  for (const auto& question : form.questions()) {
    // The DONE row's "Date" is stamped at every redraw; it is not the inspector's work.
    if (!question || question->questionType == std::string("sign")) {
      state.push_back(nullptr);
      continue;
    }
    // A text taken back to nothing is no answer.
    const Json& answer = question->answer == Json("") ? Json(nullptr) : question->answer;
    state.push_back(Json::array({answer, question->toMap(), typedAnswerOf(*question)}));
  }
  return state;
}

ViewPtr displayQuestion(BuildContext& context, int64_t index, const std::shared_ptr<QuestionData>& question) {
  if (!question) return ui::empty();
  const std::optional<std::string>& questionType = question->questionType;
  if (!questionType) return ui::empty();
  const std::string& type = *questionType;
  const ThemeBloc& theme = *appBlocOf(context).themeBloc;
  // Each kind's control; a record of another kind than the reader builds for the type shows nothing.
  auto gated = [&](auto record, auto build) -> ViewPtr {
    if (!record) return ui::empty();
    return dependentQuestion(*record, context, build(record));
  };
  auto padded = [&](ViewPtr row) -> ViewPtr {
    return ui::make<ui::Padding>({theme.getDecorations().questionPadding(), std::move(row)});
  };

  // One entry per kind: the record kind its control edits, whether it sits behind the gate and inside the
  // padding, and the control.
  if (type == "defects" || type == "multi_sig") {
    auto record = controlRecord<JsonQuestionData>(context, index);
    return record ? addComplexQuestion(index, record, context) : ui::empty();
  }
  if (type == "image_upload") {
    return gated(controlRecord<TextInputQuestionData>(context, index),
                 [&](auto r) { return imageUploadSelector(r, context); });
  }
  if (type == "site") {
    auto record = controlRecord<TextInputQuestionData>(context, index);
    return padded(record ? siteChoice(index, record, context) : ui::empty());
  }
  if (type == "owner_details") {
    auto record = controlRecord<AdditionalDetailsQuestionData>(context, index);
    return padded(record ? jsonParser(index, record, context) : ui::empty());
  }
  if (type == "owner_address") {
    auto record = controlRecord<AddressQuestionData>(context, index);
    return padded(record ? ownerAddress(index, record, context) : ui::empty());
  }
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
  if (type == "additional_details") {
    return padded(gated(controlRecord<AdditionalDetailsQuestionData>(context, index),
                        [&](auto r) { return jsonParser(index, r, context); }));
  }
  if (type == "json") {
    return padded(gated(controlRecord<JsonQuestionData>(context, index),
                        [&](auto r) { return jsonQuestion(index, r, context); }));
  }
  if (type == "multiple_answer") {
    return padded(gated(controlRecord<JsonQuestionData>(context, index),
                        [&](auto r) { return multipleAnswerPopUpQuestion(index, r, context); }));
  }
  if (type == "multiple_choice") {
    return padded(gated(controlRecord<MultipleChoiceQuestionData>(context, index),
                        [&](auto r) { return multipleChoice(index, r, context); }));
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
