#pragma once
#include <memory>
#include <string>

#include "app/prelude.h"
#include "engine/ui/element.h"
#include "engine/ui/key.h"

namespace app {

class AppBloc;

// The side menu of the top-level screens: the user's name, "My Forms", "Submitted Forms" and
// "Logout". (The view's name ends in State and its state's does not.)
class DrawerWidgetState : public engine::ui::StatefulView {
 public:
  DrawerWidgetState() = default;
  std::unique_ptr<engine::ui::State> createState() const override;
};

class DrawerWidget : public engine::ui::StateOf<DrawerWidgetState> {
 public:
  void initState() override;
  void dispose() override;
  engine::ui::ViewPtr build(engine::ui::BuildContext& context) override;

 private:
  engine::ui::GlobalKey<> key_{};
};

// "Logout": with finished forms still queued, first asks whether to sign out and delete them
// (cancel is the default); then clears the local data, signs out and reports the logout.
Future<void> logoutFromMenu(AppBloc* appBloc, std::weak_ptr<engine::ui::BuildContext> context);

// The confirmation's text for a number of unsent forms.
std::string unsentFormsWarning(size_t count);
// The question before another user's sign-in deletes the unsent forms of the user before.
std::string anotherUserWarning(size_t count, const std::string& previousUser);
// What a sign-out that could not read the queue says, before the reason.
inline constexpr const char* kSignOutRefusedPrefix = "Not signed out: the forms waiting to be sent could not be read: ";

// Asks whether to go on and delete unsent forms: a title, the warning, "Cancel" (the default, also
// a tap beside the dialog and Escape) and the red `goOn` button. True only for `goOn`.
Future<bool> confirmDeletingUnsent(std::shared_ptr<engine::ui::BuildContext> context, std::string title,
                                   std::string warning, std::string goOn);

}  // namespace app
