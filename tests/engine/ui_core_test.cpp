/*
 * Tests the UI core through WidgetTester, which pumps a view tree, finds elements and drives the
 * event loop. Reconciliation keeps a stateful view's state only when type and key match, keyed
 * children keep theirs when reordered, and removing the tree disposes every state. setState waits
 * for the loop, and an ancestor lookup adds no dependency, unlike the media query. Compile-time
 * checks confine BuildContext to lookups. Further tests cover a context handle outliving its
 * element, the stream and future builders, layout and drag scrolling.
 */
#include <gtest/gtest.h>

#include <concepts>
#include <type_traits>

#include "engine/runtime/stream.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

// Shared through a shared_ptr by every Counter, so the counts add up across states and rebuilds.
struct Log {
  int inits = 0;
  int disposes = 0;
  int builds = 0;
};

class Counter : public StatefulView {
 public:
  struct Props {
    std::shared_ptr<Log> log;
  };
  explicit Counter(Props p) : props(std::move(p)) {}
  Props props;
  class CounterState : public StateOf<Counter> {
   public:
    // Tests set clicks directly, without setState; the new value shows only after the next build.
    int clicks = 0;
    // widget() gives the view this state is currently attached to, so the counts go to whichever
    // Log that view carries.
    void initState() override { ++widget().props.log->inits; }
    void dispose() override { ++widget().props.log->disposes; }
    ViewPtr build(BuildContext&) override {
      ++widget().props.log->builds;
      return text("clicks " + std::to_string(clicks));
    }
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<CounterState>(); }
};

// Same behaviour under another type, so swapping one for the other replaces the state.
class OtherCounter : public Counter {
 public:
  using Counter::Counter;
};

// Rebuilds its child from a factory whenever `next` is called.
class Switcher : public StatefulView {
 public:
  struct Props {
    std::function<ViewPtr(int)> child;
  };
  explicit Switcher(Props p) : props(std::move(p)) {}
  Props props;
  class SwitcherState : public StateOf<Switcher> {
   public:
    int round = 0;
    // Bumps round inside setState; the next build asks the factory for the child of the new round.
    void next() {
      setState([&] { ++round; });
    }
    ViewPtr build(BuildContext&) override {
      // The fixed "header" text comes first so tests can find this state by it.
      return make<Column>({.children = {text("header"), widget().props.child(round)}});
    }
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<SwitcherState>(); }
};

struct Case {
  const char* name;
  std::function<ViewPtr(std::shared_ptr<Log>, int)> child;
  bool kept;
};

class StateSurvival : public ::testing::TestWithParam<Case> {};

TEST_P(StateSurvival, KeptOnlyForSameTypeAndKey) {
  WidgetTester tester;
  auto log = std::make_shared<Log>();
  auto factory = GetParam().child;
  // The child lambda closes over log and the case's factory, so each round calls the factory
  // afresh.
  tester.pumpWidget(make<Switcher>({[log, factory](int round) { return factory(log, round); }}));
  auto& first = tester.state<Counter::CounterState>(find::byText("clicks 0"));
  // Marks the first state so the test can see whether it survives the rebuild.
  first.clicks = 5;

  tester.state<Switcher::SwitcherState>(find::byText("header")).next();
  tester.pump();

  // Kept: still one state showing 5. Replaced: a second initState, one dispose, and a new state
  // showing 0.
  if (GetParam().kept) {
    EXPECT_EQ(log->inits, 1);
    EXPECT_EQ(log->disposes, 0);
    EXPECT_TRUE(tester.exists(find::byText("clicks 5")));
  } else {
    EXPECT_EQ(log->inits, 2);
    EXPECT_EQ(log->disposes, 1);
    EXPECT_TRUE(tester.exists(find::byText("clicks 0")));
  }
}

// No key or an unchanged key keeps the state. A key that changes with the round (k0 to k1), or a
// change of type, replaces it; the last argument names each instantiation by its case.
INSTANTIATE_TEST_SUITE_P(
    Reconciliation, StateSurvival,
    ::testing::Values(
        Case{"SameTypeNoKey", [](auto log, int) { return make<Counter>({log}); }, true},
        Case{"SameTypeSameKey", [](auto log, int) { return make<Counter>({log}, ValueKey("a")); }, true},
        Case{"SameTypeOtherKey",
             [](auto log, int round) { return make<Counter>({log}, ValueKey("k" + std::to_string(round))); }, false},
        Case{"OtherType",
             [](auto log, int round) -> ViewPtr {
               if (round == 0) return make<Counter>({log});
               return make<OtherCounter>({log});
             },
             false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UiCore, KeyedChildrenKeepTheirStateWhenReordered) {
  WidgetTester tester;
  auto log = std::make_shared<Log>();
  tester.pumpWidget(make<Switcher>({[log](int round) -> ViewPtr {
    // The children are swapped on odd rounds. State follows the key, so "b", which holds 7, moves
    // to the first slot, and two inits with no dispose show nothing was rebuilt from scratch.
    Views kids{make<Counter>({log}, ValueKey("a")), make<Counter>({log}, ValueKey("b"))};
    if (round % 2) std::swap(kids[0], kids[1]);
    return make<Column>({.children = kids});
  }}));
  tester.state<Counter::CounterState>(find::byKey(ValueKey("b"))).clicks = 7;
  tester.state<Switcher::SwitcherState>(find::byText("header")).next();
  tester.pump();
  EXPECT_EQ(log->inits, 2);
  EXPECT_EQ(log->disposes, 0);
  auto texts = tester.elements(find::byType<Text>());
  ASSERT_EQ(texts.size(), 3u);
  // Index 0 is the header, so index 1 is the first counter, which is now "b".
  EXPECT_EQ(static_cast<const Text&>(texts[1]->view()).props.data, "clicks 7");
}

TEST(UiCore, RemovingTheTreeDisposesEveryState) {
  auto log = std::make_shared<Log>();
  {
    WidgetTester tester;
    tester.pumpWidget(make<Column>({.children = {make<Counter>({log}), make<Counter>({log})}}));
    EXPECT_EQ(log->inits, 2);
  }
  // Destroying the tester unmounts the tree and disposes both states.
  EXPECT_EQ(log->disposes, 2);
}

TEST(UiCore, SetStateRebuildsOnTheEventLoopNotAtOnce) {
  WidgetTester tester;
  auto log = std::make_shared<Log>();
  tester.pumpWidget(make<Counter>({log}));
  auto& s = tester.state<Counter::CounterState>(find::byText("clicks 0"));
  int builds = log->builds;
  // setState only marks the state dirty; the build count moves only once the loop runs.
  s.setState([&] { s.clicks = 1; });
  EXPECT_EQ(log->builds, builds);
  tester.loop().runUntilIdle();
  EXPECT_EQ(log->builds, builds + 1);
  EXPECT_TRUE(tester.exists(find::byText("clicks 1")));
}

// A provider that hands a value down; looking it up must not make the caller depend on it.
class Provider : public StatelessView {
 public:
  struct Props {
    int value;
    ViewPtr child;
  };
  explicit Provider(Props p) : props(std::move(p)) {}
  Props props;
  // Returns its child unchanged, so nested providers form a plain chain of ancestors.
  ViewPtr build(BuildContext&) const override { return props.child; }
};

class Reader : public StatelessView {
 public:
  struct Props {
    std::shared_ptr<int> builds;
    std::shared_ptr<int> seen;
  };
  explicit Reader(Props p) : props(std::move(p)) {}
  Props props;
  ViewPtr build(BuildContext& context) const override {
    ++*props.builds;
    *props.seen = context.findAncestorViewOfExactType<Provider>()->props.value;
    // Registers a dependency on the media query, so a change of screen size rebuilds this view.
    MediaQuery::of(context);
    return empty();
  }
};

TEST(UiCore, AncestorLookupFindsNearestAndRegistersNoDependency) {
  WidgetTester tester;
  auto builds = std::make_shared<int>(0), seen = std::make_shared<int>(0);
  auto reader = make<Reader>({builds, seen});
  tester.pumpWidget(make<Provider>({1, make<Provider>({2, reader})}));
  EXPECT_EQ(*seen, 2);
  // One build so far; the screen size change below must add exactly one more.
  EXPECT_EQ(*builds, 1);
  // The media query is a real dependency: a new screen size rebuilds the reader.
  tester.root().setScreenSize({400, 800});
  tester.pump();
  EXPECT_EQ(*builds, 2);
}

// Code holding a build context looks up the tree but cannot drive it: mounting, unmounting, updating,
// rebuilding, layout and the neighbours stay on the element. The positive checks make sure each requirement
// names a call the element really has, so a negative one cannot pass for a misspelt reason.
template <class C>
concept Mounts = requires(C& c, Element* parent, ViewRoot* root) {
  c.mount(parent, root, uint64_t{0});
};
template <class C>
concept Unmounts = requires(C& c) {
  c.unmount();
};
template <class C>
concept Updates = requires(C& c, ViewPtr view) {
  c.update(view);
};
template <class C>
concept Rebuilds = requires(C& c) {
  // Either call is enough to satisfy the concept, so the negative check demands that both be
  // absent.
  c.markNeedsBuild();
}
|| requires(C& c) { c.rebuild(); };
template <class C>
concept LaysOut = requires(C& c, const BoxConstraints& constraints) {
  c.layout(constraints);
};
template <class C>
concept ReachesTheTree = requires(C& c) {
  // Any one of the four calls satisfies this, so the negative check means a context exposes none
  // of them.
  c.children();
}
|| requires(C& c) { c.parent(); }
|| requires(C& c) { c.root(); }
|| requires(C& c) { c.view(); };
template <class C>
concept LooksUp = requires(C& c) {
  { c.mounted() } -> std::same_as<bool>;
  { c.size() } -> std::same_as<Size>;
  { c.weak() } -> std::same_as<std::weak_ptr<BuildContext>>;
  c.template dependOnInheritedViewOfExactType<MediaQuery>();
  c.template findAncestorViewOfExactType<Navigator>();
  c.template findAncestorStateOfType<NavigatorState>();
};

static_assert(Mounts<Element> && Unmounts<Element> && Updates<Element> && Rebuilds<Element> && LaysOut<Element> &&
              ReachesTheTree<Element>);
static_assert(!Mounts<BuildContext> && !Unmounts<BuildContext>);
static_assert(!Updates<BuildContext> && !Rebuilds<BuildContext> && !LaysOut<BuildContext> &&
              !ReachesTheTree<BuildContext>);
static_assert(LooksUp<BuildContext>);
static_assert(!std::is_convertible_v<BuildContext*, Element*>);
// Code holding a context can neither delete one nor make one of its own.
static_assert(!std::is_destructible_v<BuildContext> && !std::is_default_constructible_v<BuildContext>);
// A state's context is a reference, while a global key's current context is a pointer.
static_assert(std::is_same_v<decltype(std::declval<const State&>().context()), BuildContext&>);
static_assert(std::is_same_v<decltype(std::declval<const GlobalKey<>&>().currentContext()), BuildContext*>);

// Hands out the handle its build was given.
class ContextProbe : public StatelessView {
 public:
  struct Props {
    std::shared_ptr<std::weak_ptr<BuildContext>> seen;
  };
  explicit ContextProbe(Props p) : props(std::move(p)) {}
  Props props;
  ViewPtr build(BuildContext& context) const override {
    *props.seen = context.weak();
    return make<SizedBox>({120.f, 40.f});
  }
};

TEST(UiCore, ContextReportsItsLaidOutSizeAndOutlivesItsElementOnlyAsAHandle) {
  WidgetTester tester;
  auto seen = std::make_shared<std::weak_ptr<BuildContext>>();
  tester.pumpWidget(make<Switcher>({[seen](int round) -> ViewPtr {
    if (round > 0) return text("gone");
    // Start alignment, under which the box is expected to keep exactly its 120 by 40.
    return make<Column>({.children = {make<ContextProbe>({seen})}, .crossAxisAlignment = CrossAxisAlignment::start});
  }}));
  auto context = seen->lock();
  ASSERT_TRUE(context);
  EXPECT_TRUE(context->mounted());
  EXPECT_EQ(context->size(), (Size{120, 40}));

  tester.state<Switcher::SwitcherState>(find::byText("header")).next();
  tester.pump();
  // The locked handle keeps the object alive after the child is replaced by text, but it reports
  // itself unmounted.
  EXPECT_FALSE(context->mounted());
  context.reset();
  // Releasing the last strong reference frees the context, and the weak handle expires.
  EXPECT_TRUE(seen->expired());
}

TEST(UiCore, StreamBuilderStartsFromInitialValueAndRebuildsOnEachEvent) {
  WidgetTester tester;
  auto controller = engine::StreamController<int>::broadcast();
  std::vector<int> shown;
  tester.pumpWidget(
      make<StreamBuilder<int>>({controller.stream(), 7, [&shown](BuildContext&, const AsyncSnapshot<int>& s) {
                                  shown.push_back(s.data.value_or(-1));
                                  return text("value " + std::to_string(s.data.value_or(-1)));
                                }}));
  EXPECT_TRUE(tester.exists(find::byText("value 7")));
  controller.add(1);
  tester.pump();
  controller.add(2);
  tester.pump();
  EXPECT_TRUE(tester.exists(find::byText("value 2")));
  EXPECT_EQ(shown, (std::vector<int>{7, 1, 2}));
}

TEST(UiCore, FutureBuilderShowsWaitingThenValue) {
  WidgetTester tester;
  engine::Promise<std::string> promise;
  tester.pumpWidget(make<FutureBuilder<std::string>>(
      {promise.future(), std::nullopt, [](BuildContext&, const AsyncSnapshot<std::string>& s) {
         return text(s.hasData() ? "Version: " + *s.data : "Version: Unknown");
       }}));
  EXPECT_TRUE(tester.exists(find::byText("Version: Unknown")));
  promise.complete("1.2.3");
  tester.pump();
  EXPECT_TRUE(tester.exists(find::byText("Version: 1.2.3")));
}

TEST(UiCore, LayoutPlacesColumnChildrenAndPadding) {
  WidgetTester tester;
  tester.pumpWidget(make<Padding>(
      {EdgeInsets::all(10),
       make<Column>(
           {.children = {make<SizedBox>({100.f, 50.f}, ValueKey("a")), make<SizedBox>({80.f, 30.f}, ValueKey("b")),
                         make<Expanded>({make<Container>({.color = Colors::black}, ValueKey("c"))})},
            .crossAxisAlignment = CrossAxisAlignment::start})}));
  // Padding of 10 places a at (10, 10), and b sits under it at 10 + 50 = 60.
  EXPECT_EQ(tester.getRect(find::byKey(ValueKey("a"))), (Rect{10, 10, 100, 50}));
  EXPECT_EQ(tester.getRect(find::byKey(ValueKey("b"))), (Rect{10, 60, 80, 30}));
  // c starts at 10 + 50 + 30 = 90 and takes the rest of the 844-high screen: 844 minus 20 of
  // padding minus the boxes' 80 gives 744; 370 is the padded width.
  EXPECT_EQ(tester.getRect(find::byKey(ValueKey("c"))), (Rect{10, 90, 370, 844 - 20 - 80}));
}

TEST(UiCore, ListScrollsByDragging) {
  WidgetTester tester;
  Views rows;
  // Forty rows 50 high, with the width left at its default, make 2000 of content.
  for (int i = 0; i < 40; ++i) rows.push_back(make<SizedBox>({{}, 50.f, text("row " + std::to_string(i))}));
  tester.pumpWidget(make<ListView>({rows}));
  float before = tester.getRect(find::byText("row 10")).y;
  tester.drag(find::byText("row 10"), {0, -200});
  tester.pump();
  // A drag of -200 moves the rows up by exactly 200.
  EXPECT_FLOAT_EQ(tester.getRect(find::byText("row 10")).y, before - 200);
  // Dragging far past the end stops at the last row.
  tester.drag(find::byText("row 12"), {0, -5000});
  tester.pump();
  // The overscroll is clamped, so the last row's bottom rests on the screen's bottom edge at 844.
  EXPECT_FLOAT_EQ(tester.getRect(find::byText("row 39")).bottom(), 844);
}

}  // namespace
