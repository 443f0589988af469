#pragma once
#include <memory>
#include <string>

#include "app/dataTypes/question_data.h"
#include "app/dataTypes/submitted_form_data.h"
#include "engine/ui/element.h"

namespace app {

// The read-only review of the submitted form selected in the submitted forms service: each
// question of its form definition that has a stored answer, in the definition's order, then the
// stored answers whose question the definition no longer has.
class SubmittedFormAnswersPage : public engine::ui::StatefulView {
 public:
  struct Props {
    std::string title{};
  };
  explicit SubmittedFormAnswersPage(Props p) : title(std::move(p.title)) {}
  const std::string title;
  std::unique_ptr<engine::ui::State> createState() const override;
};

// The view of the stored answer to `question` in a submitted form's answers (keyed by question id),
// drawn by the question's kind; null for a kind it does not know. Answers of an unexpected shape show
// the value's text form.
engine::ui::ViewPtr displayAnswer(const engine::Json& answers, const QuestionData& question,
                                  engine::ui::BuildContext& context);

}  // namespace app
