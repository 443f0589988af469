#include "app/common/sidebar.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/cached_submission.h"
#include "engine/ui/navigator.h"
#include "engine/ui/scaffold.h"

namespace app {

using namespace engine::ui;

namespace {

ViewPtr entry(IconData iconData, const std::string& title, const TextStyle& style, VoidCallback onTap) {
  return make<ListTile>(
      {.leading = icon(iconData, Colors::white), .title = text(title, style), .onTap = std::move(onTap)});
}

ViewPtr dialogButton(const std::string& label, Color fill, Color ink, VoidCallback onPressed) {
  ButtonStyle style;
  style.backgroundColor = fill;
  style.foregroundColor = ink;
  return make<ElevatedButton>({std::move(onPressed), text(label, TextStyle{ink, 14, FontWeight::bold}), style});
}

// True when the user chose to sign out anyway.
Future<bool> confirmDeletingUnsent(std::shared_ptr<BuildContext> context, size_t count) {
  // The dialog builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto choice = co_await showDialog(*context, [count](BuildContext& dialogContext) -> ViewPtr {
    auto* nav = &Navigator::of(dialogContext);
    auto body = make<Column>(
        {.children = {text("Sign out?", TextStyle{Colors::black87, 18, FontWeight::bold}), sizedBox(std::nullopt, 12),
                      text(unsentFormsWarning(count)), sizedBox(std::nullopt, 20),
                      make<Row>({.children = {dialogButton("Cancel", Colors::black, Colors::white,
                                                           [nav] { nav->pop(false); }),
                                              sizedBox(12, std::nullopt),
                                              dialogButton("Sign out anyway", Colors::white, Colors::red,
                                                           [nav] { nav->pop(true); })},
                                 .mainAxisAlignment = MainAxisAlignment::end})},
         .crossAxisAlignment = CrossAxisAlignment::start,
         .mainAxisSize = MainAxisSize::min});
    return make<Dialog>({make<Padding>({EdgeInsets::all(20), body})});
  });
  co_return choice.has_value() && choice.type() == typeid(bool) && std::any_cast<bool>(choice);
}

}  // namespace

std::string unsentFormsWarning(size_t count) {
  if (count == 1) return "1 finished form has not been sent yet. Signing out deletes it.";
  return std::to_string(count) + " finished forms have not been sent yet. Signing out deletes them.";
}

Future<void> logoutFromMenu(AppBloc* appBloc, std::weak_ptr<BuildContext> context) {
  // Signing out deletes the queue, so forms that were never sent would be lost without a word.
  // The app may go while the queue is read or the user is asked: then nothing more is done.
  const auto alive = appBloc->lifetime();
  if (const auto database = appBloc->databaseBloc->getDatabase()) {
    auto queued = co_await PendingSubmissionData::getPendingSubmissions(*database);
    if (!alive) co_return;
    if (!queued.empty()) {
      auto shown = context.lock();
      if (!shown) co_return;
      const bool anyway = co_await confirmDeletingUnsent(shown, queued.size());
      if (!anyway || !alive) co_return;
    }
  }
  // From here on without a pause: the session is read before the sign-out replaces it.
  appBloc->databaseBloc->clearData();
  appBloc->submittedFormsBloc->clearBloc();
  unawaited(appBloc->loginBloc->signOut());
  auto analytics = locator.get<AnalyticsService>();
  const auto user = analyticsUser(*appBloc->loginBloc);
  co_await analytics->logLogout(user.id, user.account, user.name);
}

std::unique_ptr<State> DrawerWidgetState::createState() const { return std::make_unique<DrawerWidget>(); }

void DrawerWidget::initState() { print("open"); }

void DrawerWidget::dispose() { print("close"); }

ViewPtr DrawerWidget::build(BuildContext& context) {
  auto& appBloc = BlocProvider<AppBloc>::of(context);
  const auto& style = appBloc.themeBloc->getFonts().notificationCardText();
  const auto& session = appBloc.loginBloc->getSessionDetails();
  std::string name;
  if (session) name = session->firstName().value_or("") + " " + session->lastName().value_or("");
  NavBloc* navBloc = appBloc.navBloc.get();
  AppBloc* container = &appBloc;
  std::weak_ptr<BuildContext> self = context.weak();

  auto header = make<Row>({.children = {make<Padding>({EdgeInsets{20, 0, 0, 0}, text(name, style)})}});
  auto upper = make<ListView>(
      {.children = {sizedBox(std::nullopt, 40), header, make<Divider>({}),
                    entry(IconData::fileUpload, "My Forms", style, [navBloc] { navBloc->setPage(Pages::Forms); }),
                    entry(IconData::fileCopy, "Submitted Forms", style,
                          [navBloc] { navBloc->setPage(Pages::SubmittedForms); })}});
  auto lower = make<Align>(
      {.alignment = Alignment::bottomCenter(),
       .child = make<Column>({.children = {make<Divider>({.color = Color(0x3DFFFFFF)}),
                                           entry(IconData::exitToApp, "Logout", style,
                                                 [container, self] { unawaited(logoutFromMenu(container, self)); }),
                                           sizedBox(std::nullopt, 16)},
                              .mainAxisSize = MainAxisSize::min})});
  return make<Drawer>({.child = make<Column>({.children = {make<Expanded>({upper}), lower}}),
                       .elevation = 16,
                       .backgroundColor = Colors::black},
                      key_);
}

}  // namespace app
