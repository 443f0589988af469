#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/ui/element.h"

namespace app {

// The forms the organisation has already submitted, one card each; a tap opens the read-only
// answers of that form. It draws whatever the submitted forms service last reloaded.
class SubmittedFormsPage : public engine::ui::StatefulView {
 public:
  struct Props {};
  explicit SubmittedFormsPage(Props = {}) {}
  std::unique_ptr<engine::ui::State> createState() const override;
};

// What a card shows as the time of a submission: "dd-MM-yyyy H:mm a", or the stored text itself
// when it is not a date and time (nothing when there is none).
std::string submissionTimeText(const std::optional<std::string>& submissionTime);

}  // namespace app
