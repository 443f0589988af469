#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/form_data.h"
#include "app/dataTypes/question_data.h"
#include "engine/ui/element.h"

namespace app {

// The screen on which the selected form of the forms service is filled in: its name, then one row per
// question in list order. The whole list is rebuilt on every redraw event of the forms service. The
// selected form and its records stay in the forms service. Leaving the screen by the back arrow (or
// Escape), or closing the window, while the form holds an answer or an attachment it did not hold when
// it was opened asks first ("Discard this form?"); Cancel, the default, keeps everything.
class FormPage : public engine::ui::StatefulView {
 public:
  FormPage() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

inline constexpr const char* kDiscardFormTitle = "Discard this form?";
inline constexpr const char* kDiscardFormWarning = "Its answers and photos will be lost.";

// Whether the form screen shows the question's row: always for the kinds outside the dependency gate,
// else while its dependency holds against the form's answers.
bool questionIsShown(const FormData& form, const QuestionData& question);

// What the user can change in a form, for telling whether anything was changed since it was opened:
// each question's answer and answer store, in list order.
engine::Json formWorkState(const FormData& form);

// The row of question `index` of the selected form: the control of its "question_type", behind the
// dependency gate and inside the question padding where the kind calls for them. The type is read from
// `question`; the control is handed the record the selected form holds at `index`.
engine::ui::ViewPtr displayQuestion(engine::ui::BuildContext& context, int64_t index,
                                    const std::shared_ptr<QuestionData>& question);

}  // namespace app
