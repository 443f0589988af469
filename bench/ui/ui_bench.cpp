/*
 * Measures the UI toolkit on a form of 500 rows in three ways: building and laying out the whole
 * app from scratch, rebuilding after one row's label changes, and drawing whole frames with the
 * renderer beside the stock backend's frames of the same state. Each benchmark makes its own event
 * loop before its view root. BigForm's state creates its 500 text controllers once in initState,
 * so every rebuild reuses them and only the labels differ. findForm walks the element tree to
 * reach that state, so the rebuild benchmark can call setState on it directly.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "bench/support/frame_timing.h"
#include "engine/render/codecs.h"
#include "engine/render/renderer.h"
#include "engine/runtime/event_loop.h"
#include "engine/ui/ui.h"

using namespace engine::ui;

namespace {

// A form of 500 rows, each a labelled text field and a button; `changed` alters one row.
class BigForm : public StatefulView {
 public:
  struct Props {};
  explicit BigForm(Props) {}
  class FormState_ : public StateOf<BigForm> {
   public:
    // -1 matches no row index, so the first build labels every row "Question i"; a value from 0 to
    // 499 relabels just that row.
    int changed = -1;
    std::vector<std::shared_ptr<TextEditingController>> controllers;
    void initState() override {
      // Created once per state, so row i gets the same controller on every rebuild and keeps its
      // text.
      for (int i = 0; i < 500; ++i) controllers.push_back(TextEditingController::create("answer " + std::to_string(i)));
    }
    ViewPtr build(BuildContext&) override {
      Views rows;
      rows.reserve(500);
      for (int i = 0; i < 500; ++i) {
        // For example changed = 7 makes row 7 "Changed question" and every other row "Question N".
        std::string label = i == changed ? "Changed question" : "Question " + std::to_string(i);
        rows.push_back(make<Padding>(
            {EdgeInsets::only(24, 20, 24, 10),
             make<Column>(
                 {.children = {make<TextField>(
                                   {.controller = controllers[size_t(i)], .decoration = {.labelText = label}}),
                               make<ElevatedButton>(
                                   {[] {}, text("Save"),
                                    ButtonStyle{.backgroundColor = Colors::black, .minWidth = 342, .minHeight = 48}})},
                  .crossAxisAlignment = CrossAxisAlignment::stretch})}));
      }
      return make<ListView>({rows});
    }
  };
  std::unique_ptr<State> createState() const override { return std::make_unique<FormState_>(); }
};

ViewPtr app() {
  return make<MaterialApp>({.home = make<Scaffold>({.appBar = make<AppBar>({}), .body = make<BigForm>({})})});
}

void BM_BuildAndLayout500Rows(benchmark::State& state) {
  engine::EventLoop loop;
  auto backends = engine::render::defaultBackends();
  for (auto _ : state) {
    // A fresh root each iteration means the timed part is a complete first build and layout of all
    // 500 rows; detaching is paused out of the time.
    ViewRoot root(backends);
    root.attach(app());
    benchmark::DoNotOptimize(root.rootElement());
    state.PauseTiming();
    root.detach();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildAndLayout500Rows)->Unit(benchmark::kMillisecond);

// Depth-first search for the first element whose state is a FormState_; elements with no state
// give nullptr from the cast and are passed over, and nullptr comes back when none matches.
BigForm::FormState_* findForm(Element& e) {
  if (auto* s = dynamic_cast<BigForm::FormState_*>(e.stateBase())) return s;
  for (auto& c : e.children())
    if (auto* s = findForm(*c)) return s;
  return nullptr;
}

void BM_RebuildAfterOneChange(benchmark::State& state) {
  engine::EventLoop loop;
  ViewRoot root(engine::render::defaultBackends());
  root.attach(app());
  auto* form = findForm(*root.rootElement());
  int i = 0;
  for (auto _ : state) {
    // i++ % 500 moves the changed label one row on per iteration and wraps after 500; each step
    // also turns the previous row back to "Question N", so two rows differ from the last build.
    form->setState([&] { form->changed = i++ % 500; });
    // The rebuild that setState scheduled happens here, inside the timed region.
    root.flush();
  }
}
BENCHMARK(BM_RebuildAfterOneChange)->Unit(benchmark::kMillisecond);

// A frame drawn whole (as after a scroll), beside the stock backend's frame of the same state.
void BM_RendererFrame(benchmark::State& state) {
  engine::EventLoop loop;
  ViewRoot root(engine::render::defaultBackends());
  engine::render::Renderer renderer(root, {.videoDriver = "offscreen"});
  root.attach(app());
  renderer.setRedraw(engine::render::Renderer::Redraw::whole);
  // One whole frame is drawn untimed first, so the measured frames exclude the first draw.
  renderer.drawFrame();
  auto frame = [&] { renderer.drawFrame(); };
  auto ours = bench_support::timeLoop(state, nullptr, frame);
  renderer.setRedraw(engine::render::Renderer::Redraw::stock);
  // The stock backend draws as many frames as were measured, kept between 20 and 200: 7 measured
  // frames give 20 stock ones, 1000 give 200.
  auto stock = bench_support::timeFrames(std::clamp(int(ours.size()), 20, 200), nullptr, frame);
  // A goal of 0 leaves out the goal_ms counter.
  bench_support::reportBeside(state, ours, stock, 0);
}
BENCHMARK(BM_RendererFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
