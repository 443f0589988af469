#pragma once
#include <memory>
#include <string>

#include "app/prelude.h"
#include "engine/ui/element.h"

namespace app {

class AppBloc;

// The forms list: one card per form the server publishes; a tap opens the form screen.
class FormsPage : public engine::ui::StatefulView {
 public:
  FormsPage() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

// "Single Page" for the form type "single_page" exactly; "Invalid Status" for anything else.
std::string formStatusText(const std::optional<std::string>& formType);

// A card's tap: selects the form, clears the pending uploads, starts a pull, reports the start
// and opens the form screen on the context's navigator. A failed report is written to the
// console and does not keep the form closed. Completes once the form screen has closed.
Future<void> openForm(AppBloc* appBloc, size_t index, std::weak_ptr<engine::ui::BuildContext> context);

}  // namespace app
