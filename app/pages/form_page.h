#pragma once
#include <cstdint>
#include <memory>

#include "app/dataTypes/question_data.h"
#include "engine/ui/element.h"

namespace app {

// The screen on which the selected form of the forms service is filled in: its name, then one row per
// question in list order. The whole list is rebuilt on every redraw event of the forms service. It holds
// no state: the selected form and its records stay in the forms service.
class FormPage : public engine::ui::StatefulView {
 public:
  FormPage() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

// The row of question `index` of the selected form: the control of its "question_type", behind the
// dependency gate and inside the question padding where the kind calls for them. The type is read from
// `question`; the control is handed the record the selected form holds at `index`.
engine::ui::ViewPtr displayQuestion(engine::ui::BuildContext& context, int64_t index,
                                    const std::shared_ptr<QuestionData>& question);

}  // namespace app
