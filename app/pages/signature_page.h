#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dataTypes/question_data_types/json_question_data.h"
#include "engine/runtime/json.h"
#include "engine/ui/element.h"
#include "engine/ui/signature.h"

namespace app {

// The "DONE" button that ends a form: it checks the required answers, then opens the signature
// sheet. `position` is the question's place in the form.
engine::ui::ViewPtr signaturePopUpQuestion(int64_t position, engine::ui::BuildContext& context);

// The signature pad with its two buttons. Without mode "multi_sign" it finishes the selected
// form and queues it; with it, it records one entry of a multi-signature question.
class SignaturePage : public engine::ui::StatefulView {
 public:
  static constexpr const char* kMultiSign = "multi_sign";
  struct Props {
    std::optional<std::string> mode{};
    std::optional<std::string> questionId{};
    std::optional<std::string> signatureId{};
    std::shared_ptr<JsonQuestionData> question{};
    // The form screen's context the sheet was opened from: once the row is stored, the message
    // and the way back to the forms list go there when the sheet has gone.
    std::weak_ptr<engine::ui::BuildContext> opener{};
  };
  explicit SignaturePage(Props p) : props(std::move(p)) {}
  const Props props;
  bool multiSign() const { return props.mode == kMultiSign; }
  std::unique_ptr<engine::ui::State> createState() const override;
};

// The id of the selected form's last "sign" question; "" when it has none.
std::string findSignQuestionId(engine::ui::BuildContext& context);

// The answers of the selected form, by question id in question order; unanswered questions are
// left out. The "sign" question is stamped with the current date and time first.
engine::Json compileAnswers(engine::ui::BuildContext& context);

// The pad's background: it draws nothing.
class WatermarkPaint : public engine::ui::CustomPainter {
 public:
  WatermarkPaint(std::string first, std::string second) : first_(std::move(first)), second_(std::move(second)) {}
  void paint(engine::ui::Canvas&, engine::ui::Size) const override {}
  bool shouldRepaint(const engine::ui::CustomPainter& oldPainter) const override { return !(*this == oldPainter); }
  bool operator==(const engine::ui::CustomPainter& other) const;
  size_t hashCode() const;

 private:
  std::string first_, second_;
};

}  // namespace app
