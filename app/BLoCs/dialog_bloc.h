#pragma once
#include <memory>
#include <optional>
#include <string>

#include "app/BLoCs/bloc.h"
#include "app/prelude.h"
#include "engine/ui/element.h"

namespace app {

// The app's two small modal dialogs: the message dialog, which closes itself after 5 seconds,
// and the photo-source dialog. Both open on the build context stored last; screens store theirs
// just before they ask for a dialog.
class DialogBloc : public Bloc {
 public:
  static constexpr Duration kMessageTime = std::chrono::seconds(5);

  explicit DialogBloc(bool pendingPop = false) : pendingPop_(pendingPop) {}

  // Kept weakly: a context whose view has gone counts as none.
  void setContext(engine::ui::BuildContext& context) { context_ = context.weak(); }
  engine::ui::BuildContext* context() const { return context_.lock().get(); }

  // Shows the message; completes once the dialog has closed, whichever way. Fails before showing
  // anything when no context is stored or no provider is above it.
  Future<void> textNotification(std::string message);
  // After 5 seconds, closes the top route of the context's navigator while an odd number of
  // message dialogs is open.
  void timedDialogExit(engine::ui::BuildContext& context);
  void setPendingPop() { pendingPop_ = !pendingPop_; }
  bool pendingPop() const { return pendingPop_; }
  // The photo-source dialog: "Take Photo", "Upload From Gallery" or "Cancel"; completes once it
  // has closed.
  Future<void> imageSelector(std::string questionId, std::optional<std::string> defectId = std::nullopt);

  void dispose() override {}

 private:
  std::shared_ptr<engine::ui::BuildContext> requireContext() const;

  std::weak_ptr<engine::ui::BuildContext> context_;
  bool pendingPop_;
};

}  // namespace app
