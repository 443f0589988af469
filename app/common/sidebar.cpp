#include "app/common/sidebar.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/dataTypes/cached_submission.h"
#include "engine/runtime/event_loop.h"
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

}  // namespace

// True when the user chose the red button; Cancel is the default, and so are a tap beside the
// dialog and Escape.
Future<bool> confirmDeletingUnsent(std::shared_ptr<BuildContext> context, std::string title, std::string warning,
                                   std::string goOn) {
  // The builder and the dialog's future are named: temporaries inside a co_await expression are
  // not safe with every compiler. The builder is a plain lambda, not a coroutine.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  WidgetBuilder builder = [title, warning, goOn](BuildContext& dialogContext) -> ViewPtr {
    auto* nav = &Navigator::of(dialogContext);
    auto body = make<Column>(
        {.children =
             {text(title, TextStyle{Colors::black87, 18, FontWeight::bold}), sizedBox(std::nullopt, 12), text(warning),
              sizedBox(std::nullopt, 20),
              make<Row>({.children = {dialogButton("Cancel", Colors::black, Colors::white, [nav] { nav->pop(false); }),
                                      sizedBox(12, std::nullopt),
                                      dialogButton(goOn, Colors::white, Colors::red, [nav] { nav->pop(true); })},
                         .mainAxisAlignment = MainAxisAlignment::end})},
         .crossAxisAlignment = CrossAxisAlignment::start,
         .mainAxisSize = MainAxisSize::min});
    return make<Dialog>({make<Padding>({EdgeInsets::all(20), body})});
  };
  auto closed = showDialog(*context, std::move(builder));
  auto choice = co_await closed;
  co_return choice.has_value() && choice.type() == typeid(bool) && std::any_cast<bool>(choice);
}

std::string unsentFormsWarning(size_t count) {
  if (count == 1) return "1 finished form has not been sent yet. Signing out deletes it.";
  return std::to_string(count) + " finished forms have not been sent yet. Signing out deletes them.";
}

std::string anotherUserWarning(size_t count, const std::string& previousUser) {
  if (count == 1)
    return "1 finished form of " + previousUser + " has not been sent yet. Signing in as another user deletes it.";
  return std::to_string(count) + " finished forms of " + previousUser +
         " have not been sent yet. Signing in as another user deletes them.";
}

Future<void> logoutFromMenu(AppBloc* appBloc, std::weak_ptr<BuildContext> context) {
  // Signing out deletes the queue, so forms that were never sent would be lost without a word:
  // a queue that cannot be read keeps everyone signed in, and the user is told why.
  // The app may go while the queue is read or the user is asked: then nothing more is done.
  const auto alive = appBloc->lifetime();
  std::optional<size_t> queued;
  std::string failure = "the local database is not open";
  try {
    // Signed out since the start, the database may not have been opened yet.
    auto opening = appBloc->databaseBloc->setDatabasePath();
    co_await opening;
    if (!alive) co_return;
    auto tables = appBloc->databaseBloc->initialiseDatabase();
    co_await tables;
    if (!alive) co_return;
    if (const auto database = appBloc->databaseBloc->getDatabase()) {
      auto reading = PendingSubmissionData::getPendingSubmissions(*database);
      const auto rows = co_await reading;
      queued = rows.size();
    }
  } catch (...) {
    failure = engine::describeException(std::current_exception());
  }
  if (!alive) co_return;
  if (!queued) {
    print(kSignOutRefusedPrefix + failure);
    auto shown = context.lock();
    if (!shown || !shown->mounted()) co_return;
    appBloc->dialogBloc->setContext(*shown);
    auto told = appBloc->dialogBloc->textNotification(kSignOutRefusedPrefix + failure);
    co_await told;
    co_return;
  }
  if (*queued > 0) {
    auto shown = context.lock();
    if (!shown) co_return;
    auto asked = confirmDeletingUnsent(shown, "Sign out?", unsentFormsWarning(*queued), "Sign out anyway");
    const bool anyway = co_await asked;
    if (!anyway || !alive) co_return;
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
