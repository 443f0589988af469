/*
 * Builds the Home screen: a scaffold titled "Empty Home" with an empty body, the shared side
 * drawer and a black add button. Pressing the button asks the nav service to switch to the Forms
 * page. Each build also registers its context with the nav service, as the other screens do.
 */
#include "app/pages/home.h"

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/common/sidebar.h"
#include "engine/ui/media_query.h"
#include "engine/ui/scaffold.h"

namespace app {

using namespace engine::ui;

namespace {

class HomePageState : public StateOf<HomePage> {
 public:
  ViewPtr build(BuildContext& context) override {
    auto& appBloc = BlocProvider<AppBloc>::of(context);
    appBloc.navBloc->setContext(&context);
    const auto& fonts = appBloc.themeBloc->getFonts();
    const auto& decorations = appBloc.themeBloc->getDecorations();
    NavBloc* navBloc = appBloc.navBloc.get();
    // The button captures the nav service's raw pointer, not this build's context, so the tap goes
    // through whatever context the nav service holds at that moment.
    auto button = make<FloatingActionButton>({.onPressed = [navBloc] { navBloc->setPage(Pages::Forms); },
                                              .child = icon(IconData::add),
                                              .backgroundColor = Colors::black});
    auto scaffold = make<Scaffold>({.appBar = make<AppBar>({.title = text("Empty Home", fonts.basePageTitle()),
                                                            .iconColor = decorations.appBarIconColor().color}),
                                    .body = empty(),
                                    .drawer = std::make_shared<DrawerWidgetState>(),
                                    .floatingActionButton = button});
    // The scaffold is wrapped in a copy of the surrounding media data made by copyWith(1.0f), the
    // same wrapping the forms list uses.
    return make<MediaQuery>({MediaQuery::of(context).copyWith(1.0f), scaffold});
  }
};

}  // namespace

std::unique_ptr<State> HomePage::createState() const { return std::make_unique<HomePageState>(); }

}  // namespace app
