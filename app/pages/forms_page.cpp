/*
 * Builds the forms list screen: every event on the forms service's status stream rebuilds one
 * tappable card per form from the service's current list. A tap runs openForm, which selects that
 * form, clears pending uploads, reports the start and pushes the form screen. A flag owned by the
 * screen state is set on tap and cleared by openFormOnce when openForm finishes or throws, so taps
 * are ignored while a form screen is opening or open. The refresh button forces a pull, updates
 * the stream and reports a manual refresh.
 */
#include "app/pages/forms_page.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/BLoCs/vintrel-firebasebloc/firebase_analytics.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "app/common/sidebar.h"
#include "app/pages/form_page.h"
#include "engine/runtime/future.h"
#include "engine/ui/async_builders.h"
#include "engine/ui/media_query.h"
#include "engine/ui/navigator.h"
#include "engine/ui/scaffold.h"

namespace app {

using namespace engine::ui;

namespace {

// The forced pull is started without waiting for it, and the stream update follows at once; only
// the analytics report is awaited, so the returned future ends when the report does.
Future<void> refresh(AppBloc* appBloc) {
  unawaited(appBloc->formsBloc->forcePullForms());
  appBloc->formsBloc->updateStream();
  auto user = analyticsUser(*appBloc->loginBloc);
  co_await locator.get<AnalyticsService>()->logManualFormRefresh(user.id, user.account, user.name);
}

TextStyle poppins(float size, Color color) { return TextStyle{color, size, FontWeight::bold, "Poppins"}; }

// A card shows the form name, or an empty string when it has none, and the status label at the
// right. Its key comes from the list position, e.g. index 2 gives "form_2_text".
ViewPtr formCard(const FormData& form, size_t index, VoidCallback onTap) {
  BoxDecoration look;
  look.color = Colors::white;
  look.borderRadius = BorderRadius::circular(10);
  look.boxShadow = {BoxShadow{Color(0x33000000), {0, 2}, 8, 0}};
  auto row =
      make<Row>({.children = {make<Expanded>({text(form.formName().value_or(""), poppins(15, Color(0xFF424242)))}),
                              text(formStatusText(form.formType()), poppins(12, Color(0xFF0D47A1)))}});
  auto card = make<Container>({.height = 76,
                               .padding = EdgeInsets::symmetric(20, 0),
                               .margin = EdgeInsets::symmetric(16, 8),
                               .decoration = look,
                               .alignment = Alignment::centerLeft(),
                               .child = row});
  ValueKey key("form_" + std::to_string(index) + "_text");
  return make<GestureDetector>({card, std::move(onTap)}, key);
}

// openForm completes only once the pushed form screen closes, so the flag stays set for the whole
// time the form is open. It is cleared on both the normal and the exception path, so a failed open
// does not leave the list refusing every later tap.
Future<void> openFormOnce(AppBloc* appBloc, size_t index, std::weak_ptr<BuildContext> context,
                          std::shared_ptr<bool> opening) {
  try {
    auto opened = openForm(appBloc, index, std::move(context));
    co_await opened;
  } catch (const std::exception& e) {
    print("The form could not be opened: " + std::string(e.what()));
  }
  *opening = false;
}

class FormsPageState : public StateOf<FormsPage> {
  // One key for the life of the screen: a fresh key at every build would make a new scaffold each
  // time, closing an open menu and dropping queued snack bars whenever the screen is shown again.
  GlobalKey<ScaffoldState> scaffoldKey_{};
  // A form screen is being opened from this list, or is open.
  std::shared_ptr<bool> opening_ = std::make_shared<bool>(false);

 public:
  // Every build registers this context with the nav service and starts a pull of the forms without
  // waiting for it.
  ViewPtr build(BuildContext& context) override {
    auto& appBloc = BlocProvider<AppBloc>::of(context);
    appBloc.navBloc->setContext(&context);
    unawaited(appBloc.formsBloc->pullForms());
    const auto& fonts = appBloc.themeBloc->getFonts();
    const auto& decorations = appBloc.themeBloc->getDecorations();
    AppBloc* container = &appBloc;
    const auto& media = MediaQuery::of(context);

    // The snapshot's value is ignored: each stream event only triggers a rebuild that reads the
    // list from the forms service again.
    auto list = make<StreamBuilder<bool>>(
        {appBloc.formsBloc->statusStream(), std::nullopt,
         [container, title = fonts.basePageTitle(), opening = opening_](BuildContext& listContext,
                                                                        const AsyncSnapshot<bool>&) -> ViewPtr {
           const auto& forms = container->formsBloc->getForms();
           // While the service has no list yet, nothing is shown, not even the heading.
           if (!forms) return empty();
           // Taps keep only a weak context; openForm checks that it still exists and is mounted
           // before pushing a route.
           std::weak_ptr<BuildContext> where = listContext.weak();
           Views entries;
           for (size_t i = 0; i < forms->size(); ++i) {
             Views column;
             // The "My Forms" heading goes into the first entry only, so an empty list shows no
             // heading.
             if (i == 0)
               column.push_back(make<Align>(
                   {Alignment::topLeft(), make<Padding>({EdgeInsets{16, 16, 16, 8}, text("My Forms", title)})}));
             column.push_back(formCard(*(*forms)[i], i, [container, i, where, opening] {
               // One tap opens one form screen: taps that come while one is being opened, or is
               // open, are not taken.
               if (*opening) return;
               *opening = true;
               unawaited(openFormOnce(container, i, where, opening));
             }));
             entries.push_back(make<Column>({.children = std::move(column),
                                             .crossAxisAlignment = CrossAxisAlignment::stretch,
                                             .mainAxisSize = MainAxisSize::min}));
           }
           static const ValueKey kListKey("select_form_list");
           return make<ListView>({.children = std::move(entries), .shrinkWrap = true}, kListKey);
         }});
    auto fab = make<FloatingActionButton>({.onPressed = [container] { unawaited(refresh(container)); },
                                           .child = icon(IconData::refresh),
                                           .backgroundColor = Colors::black});
    auto scaffold = make<Scaffold>({.appBar = make<AppBar>({.iconColor = decorations.appBarIconColor().color}),
                                    .body = sizedBox(std::nullopt, media.size.height, list),
                                    .drawer = std::make_shared<DrawerWidgetState>(),
                                    .floatingActionButton = fab},
                                   scaffoldKey_);
    return make<MediaQuery>({media.copyWith(1.0f), scaffold});
  }
};

}  // namespace

// An empty optional compares unequal to "single_page", so a form with no type gets "Invalid
// Status".
std::string formStatusText(const std::optional<std::string>& formType) {
  return formType == std::string("single_page") ? "Single Page" : "Invalid Status";
}

Future<void> openForm(AppBloc* appBloc, size_t index, std::weak_ptr<BuildContext> context) {
  const auto& forms = appBloc->formsBloc->getForms();
  // A missing list or an index past its end, e.g. after the list shrank, ends the call without
  // selecting anything.
  if (!forms || index >= forms->size()) co_return;
  auto form = (*forms)[index];
  appBloc->formsBloc->setSelectedForm(form);
  appBloc->uploadsBloc->clearFiles();
  unawaited(appBloc->formsBloc->pullForms());
  try {
    auto user = analyticsUser(*appBloc->loginBloc);
    co_await locator.get<AnalyticsService>()->logFormStarted(
        user.id, user.account, user.name, form->formName().value_or(""), form->formId().value_or(""));
  } catch (const std::exception& e) {
    // A report that does not go through must not keep the inspector from the form.
    print("Could not report the form start: " + std::string(e.what()));
  }
  // The context is looked up only after the awaited report, because the list screen may have gone
  // in the meantime.
  auto where = context.lock();
  if (!where || !where->mounted()) co_return;
  auto closed = Navigator::of(*where).push(
      // The route builder is a plain lambda, not a coroutine.
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
      std::make_shared<MaterialPageRoute>([](BuildContext&) -> ViewPtr { return std::make_shared<FormPage>(); }));
  where.reset();
  co_await closed;
}

std::unique_ptr<State> FormsPage::createState() const { return std::make_unique<FormsPageState>(); }

}  // namespace app
