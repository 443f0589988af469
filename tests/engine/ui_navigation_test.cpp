/*
 * Drives the navigator, dialogs, bottom sheets, snack bars, the drawer, the pickers and pop guards
 * through a WidgetTester. Most tests make a Harness whose home screen hands the BuildContext of
 * its body to the test, so the test can call Navigator::of, showDialog and the like from outside
 * the tree; start() must run before nav() or context are used. A RecordingObserver registered with
 * the app turns each push, pop and replace into a string, so the order of route events can be
 * compared. The futures that push and the show calls return are checked for completion and value
 * after each pump.
 */
#include <gtest/gtest.h>

#include "engine/runtime/log.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;
using namespace std::chrono_literals;

namespace {

struct RecordingObserver : RouteObserver {
  std::vector<std::string> events;
  // A route's settings name, "null" for a route without one, and "none" when there is no route at
  // all, as for the previous route of the very first push ("push / over none").
  static std::string name(Route* r) { return r ? r->settings.name.value_or("null") : "none"; }
  void didPush(Route& r, Route* prev) override { events.push_back("push " + name(&r) + " over " + name(prev)); }
  void didPop(Route& r, Route* prev) override { events.push_back("pop " + name(&r) + " to " + name(prev)); }
  // The new route comes first in the arguments, but the string names the old one first, as in
  // "replace b by c".
  void didReplace(Route* n, Route* o) override { events.push_back("replace " + name(o) + " by " + name(n)); }
};

// A home screen with a button that hands its context to the test.
struct Harness {
  WidgetTester tester;
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  // Null until start() pumps the first frame, then rewritten on every build of the body, so it
  // always points at the latest context under the Scaffold.
  BuildContext* context = nullptr;

  void start(ViewPtr drawer = nullptr, ViewPtr body = nullptr) {
    // The local class Home cannot reach this function's `this`, so the harness goes into Home
    // through its props instead.
    auto self = this;
    class Home : public StatelessView {
     public:
      struct Props {
        Harness* h;
        ViewPtr drawer;
        ViewPtr body;
      };
      explicit Home(Props p) : props(std::move(p)) {}
      Props props;
      ViewPtr build(BuildContext&) const override {
        auto h = props.h;
        return make<Scaffold>({.appBar = make<AppBar>({.title = text("Home")}),
                               .body = make<Builder>({[h, body = props.body](BuildContext& c) {
                                 // The context sits below the Scaffold, which is what lets
                                 // Scaffold::of(*context) find it in the snack bar test.
                                 h->context = &c;
                                 return body ? body : text("home body");
                               }}),
                               .drawer = props.drawer});
      }
    };
    tester.pumpWidget(make<MaterialApp>(
        {.title = "Test", .home = make<Home>({self, drawer, body}), .navigatorObservers = {observer}}));
  }
  // Only valid after start(); it dereferences the context the body last built with.
  NavigatorState& nav() { return Navigator::of(*context); }
};

// An opaque page whose AppBar shows the back arrow the tests tap; `name` becomes the route name
// the observer records.
std::shared_ptr<Route> page(const std::string& name, const std::string& body) {
  return std::make_shared<MaterialPageRoute>(
      [body](BuildContext&) { return make<Scaffold>({.appBar = make<AppBar>({}), .body = text(body)}); },
      RouteSettings{name});
}

TEST(UiNavigation, PushedPageCoversHomeAndBackReturnsItsResult) {
  Harness h;
  h.start();
  auto result = h.nav().push(page("details", "details body"));
  h.tester.pump();
  EXPECT_TRUE(h.tester.exists(find::byText("details body")));
  EXPECT_FALSE(h.tester.exists(find::byText("home body")));  // hidden under the opaque page
  h.tester.tap(find::byIcon(IconData::arrowBack));
  h.tester.pump();
  EXPECT_TRUE(h.tester.exists(find::byText("home body")));
  ASSERT_TRUE(result.isCompleted());
  // The back arrow pops without a result, so the future completes with an empty std::any.
  EXPECT_FALSE(result.get().has_value());

  auto second = h.nav().push(page("again", "again"));
  h.tester.pump();
  h.nav().pop(std::any(std::string("done")));
  h.tester.pump();
  EXPECT_EQ(std::any_cast<std::string>(second.get()), "done");
  // "/" is the home route; each page's push and pop is seen against it.
  EXPECT_EQ(h.observer->events, (std::vector<std::string>{"push / over none", "push details over /", "pop details to /",
                                                          "push again over /", "pop again to /"}));
}

TEST(UiNavigation, PopUntilFirstAndReplaceTellTheObserver) {
  Harness h;
  h.start();
  auto a = h.nav().push(page("a", "a"));
  engine::unawaited(h.nav().push(page("b", "b")));
  // Replaces "b" by "c" on the stack; b's future was dropped with unawaited, while c's future is
  // the one popUntil completes.
  auto c = h.nav().pushReplacement(page("c", "c"));
  h.tester.pump();
  // Pops "c" and then "a", stopping at home, so the last event is "pop a to /".
  h.nav().popUntil(isFirstRoute);
  h.tester.pump();
  EXPECT_EQ(h.nav().routes().size(), 1u);
  EXPECT_TRUE(a.isCompleted());
  EXPECT_TRUE(c.isCompleted());
  // pop() returns false and leaves the stack alone when only the first route is left.
  EXPECT_FALSE(h.nav().pop());  // the first route stays
  EXPECT_EQ(h.observer->events.back(), "pop a to /");
  EXPECT_NE(std::find(h.observer->events.begin(), h.observer->events.end(), "replace b by c"),
            h.observer->events.end());
}

TEST(UiNavigation, NamedRouteThatIsNotInTheTableFails) {
  Harness h;
  h.start();
  // No routes table is given to the MaterialApp, so the future is already in error, and its text
  // names the missing route.
  auto f = h.nav().pushNamed("/forms");
  ASSERT_TRUE(f.hasError());
  EXPECT_NE(f.errorText().find("/forms"), std::string::npos);
}

TEST(UiNavigation, DialogClosesOnBarrierTapAndByPopCompletingItsFuture) {
  Harness h;
  h.start();
  auto f = showDialog(*h.context, [](BuildContext&) {
    return make<Dialog>({make<SizedBox>({200.f, 200.f, make<Center>({text("notice")})})});
  });
  h.tester.pump();
  ASSERT_TRUE(h.tester.exists(find::byText("notice")));
  EXPECT_TRUE(h.tester.exists(find::byText("home body")));  // still painted under the barrier
  h.tester.tap(find::byText("notice"));                     // a tap inside the dialog does not close it
  h.tester.pump();
  EXPECT_FALSE(f.isCompleted());
  // The corner point lies outside the centred 200 by 200 dialog, on the barrier.
  h.tester.tapAt({10, 10});
  h.tester.pump();
  EXPECT_TRUE(f.isCompleted());
  EXPECT_FALSE(h.tester.exists(find::byText("notice")));

  auto g = showDialog(
      *h.context, [](BuildContext&) { return make<Dialog>({text("second")}); }, false);
  h.tester.pump();
  h.tester.tapAt({10, 10});
  h.tester.pump();
  EXPECT_FALSE(g.isCompleted());  // not dismissible by the barrier
  h.nav().pop();
  h.tester.pump();
  EXPECT_TRUE(g.isCompleted());
}

// The parameter picks how the sheet is dismissed: true by a long drag down, false by a tap outside
// it.
class SheetCase : public ::testing::TestWithParam<bool> {};

TEST_P(SheetCase, SheetClosesByDragDownOrTapOutside) {
  bool byDrag = GetParam();
  Harness h;
  h.start();
  auto f = showModalBottomSheet(*h.context,
                                [](BuildContext&) {
                                  return make<SizedBox>({{}, 300.f, make<Center>({text("sheet")})});
                                },
                                {.isScrollControlled = false, .topRadius = 25});
  h.tester.pump();
  Rect sheet = h.tester.getRect(find::byText("sheet"));
  // The content is 300 tall on an 844-high screen, and the text is centred in it, so its top lies
  // below 844 - 300.
  EXPECT_GT(sheet.y, 844 - 300);
  // A short drag springs back.
  h.tester.drag(find::byText("sheet"), {0, 30});
  h.tester.pump();
  EXPECT_FALSE(f.isCompleted());
  if (byDrag)
    h.tester.drag(find::byText("sheet"), {0, 200});
  else
    h.tester.tapAt({100, 100});
  h.tester.pump();
  EXPECT_TRUE(f.isCompleted());
  EXPECT_FALSE(h.tester.exists(find::byText("sheet")));
}

INSTANTIATE_TEST_SUITE_P(UiNavigation, SheetCase, ::testing::Bool());

TEST(UiNavigation, SheetHeightIsCappedUnlessFullHeight) {
  for (bool full : {false, true}) {
    Harness h;
    h.start();
    unawaited(showModalBottomSheet(*h.context,
                                   [](BuildContext&) {
                                     return make<SizedBox>({{}, 800.f}, ValueKey("content"));
                                   },
                                   {.isScrollControlled = full, .topRadius = 25}));
    h.tester.pump();
    float height = h.tester.getRect(find::byKey(ValueKey("content"))).height;
    // Without isScrollControlled the 800-high content is capped at 9/16 of the screen: 844 * 9 /
    // 16 = 474.75.
    EXPECT_FLOAT_EQ(height, full ? 800.f : 844.f * 9 / 16) << full;
  }
}

TEST(UiNavigation, SnackBarsQueueAndCompleteOnTheFakeClock) {
  Harness h;
  h.start();
  auto& scaffold = Scaffold::of(*h.context);
  auto first = scaffold.showSnackBar({text("Processing Data")});
  auto second = scaffold.showSnackBar({text("Successful Login")});
  h.tester.pump();
  EXPECT_TRUE(h.tester.exists(find::byText("Processing Data")));
  EXPECT_FALSE(h.tester.exists(find::byText("Successful Login")));
  // Only the first snack bar's timer is running; the second waits in the queue without one, and
  // each timer is described by its source file.
  auto timers = h.tester.pendingTimers();
  ASSERT_EQ(timers.size(), 1u);
  EXPECT_NE(timers[0].find("scaffold.cpp"), std::string::npos);
  // Advancing the fake clock by 4 seconds lets the first snack bar expire, which completes its
  // future and brings up the next.
  h.tester.pump(4s);
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(h.tester.exists(find::byText("Successful Login")));
  h.tester.pump(4s);
  EXPECT_TRUE(second.isCompleted());
  EXPECT_FALSE(h.tester.exists(find::byText("Successful Login")));
  EXPECT_TRUE(h.tester.pendingTimers().empty());
}

// The drawer's state prints "open" when it is created and "close" when it is disposed, so the
// captured output shows when it exists.
class MenuState;
class Menu : public StatefulView {
 public:
  struct Props {};
  explicit Menu(Props) {}
  std::unique_ptr<State> createState() const override;
};
class MenuState : public StateOf<Menu> {
 public:
  void initState() override { engine::print("open"); }
  void dispose() override { engine::print("close"); }
  ViewPtr build(BuildContext&) override {
    return make<Drawer>({make<Column>(
        {.children = {make<ListTile>({.leading = icon(IconData::fileUpload), .title = text("My Forms")})}})});
  }
};
std::unique_ptr<State> Menu::createState() const { return std::make_unique<MenuState>(); }

TEST(UiNavigation, DrawerIsBuiltOnlyWhileOpen) {
  // Made before the harness so that every print from the drawer's state is captured.
  engine::OutputCapture capture;
  Harness h;
  h.start(make<Menu>({}));
  EXPECT_FALSE(h.tester.exists(find::byText("My Forms")));
  h.tester.tap(find::byIcon(IconData::menu));
  h.tester.pump();
  EXPECT_TRUE(h.tester.exists(find::byText("My Forms")));
  h.tester.tapAt({380, 400});  // the dimmed area beside the drawer
  h.tester.pump();
  EXPECT_FALSE(h.tester.exists(find::byText("My Forms")));
  // A swipe from the leading edge opens it again; Escape (back) closes it.
  h.tester.dragFrom({5, 400}, {150, 0});
  h.tester.pump();
  EXPECT_TRUE(h.tester.exists(find::byText("My Forms")));
  // back() returns true because it was used up closing the drawer.
  EXPECT_TRUE(h.tester.root().back());
  h.tester.pump();
  EXPECT_FALSE(h.tester.exists(find::byText("My Forms")));
  // Each opening built a new MenuState and each closing disposed it; nothing is kept while the
  // drawer is shut.
  EXPECT_EQ(capture.texts(), (std::vector<std::string>{"open", "close", "open", "close"}));
}

TEST(UiNavigation, DatePickerReturnsTheChosenDayOrNothing) {
  using namespace std::chrono;
  Harness h;
  h.start();
  auto make_ = [&] {
    // The first three dates are the initial day and the first and last days that can be picked.
    return showDatePicker(*h.context, {2021y / March / 4, 2010y / January / 1, 2021y / March / 20, {}});
  };
  auto picked = make_();
  h.tester.pump();
  h.tester.tap(find::byKey(ValueKey("day-2021-03-15")));
  h.tester.pump();
  // Days after the last date cannot be chosen.
  EXPECT_TRUE(h.tester.exists(find::byText("21")));
  EXPECT_FALSE(h.tester.exists(find::byKey(ValueKey("day-2021-03-21"))));
  h.tester.tap(find::byKey(ValueKey("picker-OK")));
  h.tester.pump();
  ASSERT_TRUE(picked.isCompleted());
  EXPECT_EQ(picked.get(), std::optional(2021y / March / 15));

  auto cancelled = make_();
  h.tester.pump();
  h.tester.tap(find::byKey(ValueKey("picker-CANCEL")));
  h.tester.pump();
  ASSERT_TRUE(cancelled.isCompleted());
  EXPECT_FALSE(cancelled.get().has_value());
}

TEST(UiNavigation, TimePickerReturnsHourAndMinute) {
  Harness h;
  h.start();
  // The picker starts at 0:00; the hour-N and minute-N keys set each part.
  auto picked = showTimePicker(*h.context, {0, 0});
  h.tester.pump();
  h.tester.tap(find::byKey(ValueKey("hour-9")));
  h.tester.pump();
  h.tester.tap(find::byKey(ValueKey("minute-5")));
  h.tester.pump();
  h.tester.tap(find::byKey(ValueKey("picker-OK")));
  h.tester.pump();
  EXPECT_EQ(picked.get(), std::optional(TimeOfDay{9, 5}));
}

}  // namespace

namespace {

// A pushed page whose leaving is guarded; the guards count their questions and answer `allow`.
struct GuardedPage {
  // Counted by the two guard closures below; `allow` is the answer both give.
  int routeAsked = 0, windowAsked = 0;
  bool allow = false;
  // Each call makes a new route whose closures capture `this`, so the GuardedPage must outlive
  // every route made from it.
  std::shared_ptr<Route> route() {
    return std::make_shared<MaterialPageRoute>(
        [this](BuildContext&) {
          return make<PopScope>({.child = make<Scaffold>({.appBar = make<AppBar>({}), .body = text("guarded body")}),
                                 .mayPop =
                                     [this] {
                                       ++routeAsked;
                                       return allow;
                                     },
                                 .mayCloseWindow =
                                     [this] {
                                       ++windowAsked;
                                       return allow;
                                     }});
        },
        RouteSettings{"guarded"});
  }
};

}  // namespace

TEST(UiNavigation, AGuardKeepsTheRouteOnTheBackArrowAndEscapeButNotOnTheAppsOwnPop) {
  Harness h;
  h.start();
  GuardedPage guarded;
  auto route = guarded.route();
  auto popped = h.nav().push(route);
  h.tester.pumpAndSettle();
  // The user's two ways back are asked, and kept.
  h.tester.tap(find::byIcon(IconData::arrowBack));
  h.tester.pumpAndSettle();
  // back() reports that it was handled even though the guard refused, and the route stays;
  // routeAsked is now 2 for the arrow and the back key.
  EXPECT_TRUE(h.tester.root().back());
  h.tester.pumpAndSettle();
  EXPECT_EQ(guarded.routeAsked, 2);
  EXPECT_TRUE(h.tester.exists(find::byText("guarded body")));
  EXPECT_FALSE(popped.isCompleted());
  // Once the guard allows it, the arrow leaves.
  guarded.allow = true;
  h.tester.tap(find::byIcon(IconData::arrowBack));
  h.tester.pumpAndSettle();
  EXPECT_EQ(guarded.routeAsked, 3);
  EXPECT_FALSE(h.tester.exists(find::byText("guarded body")));
  EXPECT_TRUE(popped.isCompleted());

  // The app's own pops are never asked.
  guarded.allow = false;
  auto again = h.nav().push(guarded.route());
  h.tester.pumpAndSettle();
  // popUntil is the app's own pop: the guard is not asked, and routeAsked stays at 3.
  h.nav().popUntil(isFirstRoute);
  h.tester.pumpAndSettle();
  EXPECT_EQ(guarded.routeAsked, 3);
  EXPECT_TRUE(again.isCompleted());
  // On the first route there is nothing to guard: back is not taken.
  EXPECT_FALSE(h.tester.root().back());
}

TEST(UiNavigation, TheWindowClosesOnlyWhenEveryGuardAllowsAndCloseWindowSkipsThem) {
  Harness h;
  h.start();
  int closed = 0;
  h.tester.root().onCloseWindow = [&] { ++closed; };
  // requestClose only reports whether closing may go ahead; it never calls onCloseWindow, and
  // `closed` stays 0 throughout.
  EXPECT_TRUE(h.tester.root().requestClose()) << "nothing guards the window";
  GuardedPage guarded;
  engine::unawaited(h.nav().push(guarded.route()));
  h.tester.pumpAndSettle();
  // Only mayCloseWindow is asked when the window closes; mayPop is left alone.
  EXPECT_FALSE(h.tester.root().requestClose());
  EXPECT_EQ(guarded.windowAsked, 1);
  EXPECT_EQ(guarded.routeAsked, 0);
  guarded.allow = true;
  // Asks the guard again, so windowAsked reaches 2 here.
  EXPECT_TRUE(h.tester.root().requestClose());
  // The app closes the window itself once its user agreed.
  guarded.allow = false;
  // closeWindow skips the guards, so windowAsked stays 2, and calls onCloseWindow once even though
  // the guard now refuses.
  closeWindow(*h.context);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(guarded.windowAsked, 2);
  // A guard goes with its page.
  h.nav().pop();
  h.tester.pumpAndSettle();
  // The guarded page has been popped, so nothing is asked and windowAsked does not move.
  EXPECT_TRUE(h.tester.root().requestClose());
  EXPECT_EQ(guarded.windowAsked, 2);
}
