// The form screen on a 500-question form that mixes every kind of question, a quarter of them behind a
// dependency on the first (yes/no) question: (a) the full rebuild after a yes/no tap, (b) one keystroke in a
// text field, (c) renderer frames at 390 x 844 (whole, the first, after a keystroke; each beside the stock
// backend's frame of the same state), (d) the memory the open form takes (resident size and heap
// in use, each as the growth from opening it), (e) 80 keys typed 5 ms apart into a JSON question's text entry
// (which redraws the form at each change): the time from the last key to the frame that shows it, (f) a click
// in a text field that holds a long text.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/bloc_provider.h"
#include "app/pages/form_page.h"
#include "bench/support/dev_server_child.h"
#include "bench/support/frame_timing.h"
#include "engine/channels/plugin_registry.h"
#include "engine/render/codecs.h"
#include "engine/render/renderer.h"
#include "engine/runtime/log.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/image.h"
#include "engine/ui/ui.h"
#include "packages/http/http_client.h"
#include "tests/support/service_plugins.h"

namespace {

namespace fs = std::filesystem;
namespace ui = engine::ui;
using engine::Json;

constexpr int kQuestions = 500;

// Question 0 is the yes/no question the gated quarter depends on; the others cycle through every kind.
Json bigForm() {
  static const char* const kinds[] = {"text",
                                      "int",
                                      "boolean",
                                      "date",
                                      "time",
                                      "datetime",
                                      "multiple_choice",
                                      "site",
                                      "owner_details",
                                      "owner_address",
                                      "additional_details",
                                      "json",
                                      "multiple_answer",
                                      "image_upload",
                                      "defects",
                                      "multi_sig"};
  Json questions = Json::array();
  for (int i = 0; i < kQuestions; ++i) {
    std::string kind = i == 0 ? "boolean" : i == kQuestions - 1 ? "sign" : kinds[i % 16];
    Json q = {{"question_id", "q" + std::to_string(i)},
              {"description", "Question " + std::to_string(i) + " of the big form"},
              {"question_type", kind},
              {"position", i},
              {"dependencies", nullptr},
              {"answer_hint", nullptr},
              {"data_type", nullptr},
              {"required", i % 3 == 0}};
    if (i > 0 && i % 4 == 0)
      q["dependencies"] =
          Json::array({{{"question_id", "q0"}, {"type", "boolean"}, {"value", true}, {"operation", "equals"}}});
    if (kind == "multiple_choice") q["data_type"] = Json::array({"Pass", "Fail", "Not applicable"});
    if (kind == "owner_details" || kind == "additional_details")
      q["data_type"] = {{"Full Name", "text"}, {"Trading Name", "text"}, {"Contact Phone", "text"}};
    if (kind == "json" || kind == "multiple_answer")
      q["data_type"] = {{"Count", "int"}, {"Checked", "boolean"}, {"Notes", "text"}, {"When", "date"}};
    if (kind == "defects")
      q["data_type"] = {{"Location", "text"}, {"Breach", "breach"}, {"Fixed", "boolean"}, {"photos", "image_upload"}};
    if (kind == "multi_sig") q["data_type"] = {{"Name", "text"}, {"Signature", "sign"}};
    if (kind == "sign") q["data_type"] = {{"Date", "date"}};
    questions.push_back(q);
  }
  return {{"form_id", "big"},
          {"form_name", "Big Form"},
          {"form_type", "single_page"},
          {"sections", Json::array()},
          {"questions", questions}};
}

// The container on the real plugins (a temporary data directory, never signed in) and the form screen open
// on the big form.
struct Screen {
  fs::path home;
  std::unique_ptr<ui::WidgetTester> tester;
  engine::BinaryMessenger messenger;
  std::unique_ptr<engine::PluginRegistry> registry;
  // The run's transport (nothing answers at its API host) and the bundle's assets.
  std::shared_ptr<packages::http::Transport> transport = std::make_shared<packages::http::Transport>();
  std::shared_ptr<engine::ui::AssetBundle> assets = std::make_shared<engine::ui::AssetBundle>(BUNDLE_ASSETS);
  std::unique_ptr<app::AppBloc> container;
  long formKb = 0;        // resident size the open form added
  double formHeapMb = 0;  // heap in use the open form added, by the allocator's count

  Screen() {
    std::string pattern = (fs::temp_directory_path() / "vintrel-form-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    engine::Settings settings;
    settings.dataDir = home;
    settings.connectivity = "none";
    tester =
        std::make_unique<ui::WidgetTester>(ui::Size{390, 844}, engine::render::defaultBackends({.assets = assets}));
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    testing_support::registerServicePlugins(*registry, settings);
    {
      engine::OutputCapture quiet;
      container = std::make_unique<app::AppBloc>(messenger, app::Environment("Bench", "127.0.0.1:9"),
                                                 app::RunServices{transport, assets});
      tester->pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    engine::flushOutput();
    long before = bench_support::statusKb("VmRSS:");
    const size_t heapBefore = mallinfo2().uordblks;
    container->formsBloc->setSelectedForm(std::make_shared<app::FormData>(app::FormData::fromJson(bigForm())));
    auto shared = std::shared_ptr<app::AppBloc>(container.get(), [](app::AppBloc*) {});
    tester->pumpWidget(ui::make<app::BlocProvider<app::AppBloc>>(
        {.child = ui::make<ui::MaterialApp>({.home = std::make_shared<app::FormPage>()}), .bloc = shared}));
    tester->pumpAndSettle();
    engine::flushOutput();
    formKb = bench_support::statusKb("VmRSS:") - before;
    formHeapMb = (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapBefore)) / (1024.0 * 1024.0);
  }
  ~Screen() {
    tester.reset();
    container.reset();
    registry.reset();
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  ui::Finder row(int i) { return ui::find::byKey(ui::ValueKey("question-" + std::to_string(i))); }
};

Screen& screen() {
  static Screen s;
  return s;
}

void BM_RebuildAfterYesNoTap(benchmark::State& state) {
  auto& s = screen();
  ui::Offset yes = s.tester->getRect(ui::find::descendant(s.row(0), ui::find::byText("Yes"))).center();
  ui::Offset no = s.tester->getRect(ui::find::descendant(s.row(0), ui::find::byText("No"))).center();
  bool flip = false;
  for (auto _ : state) {
    s.tester->tapAt((flip = !flip) ? yes : no);
    s.tester->pump();
  }
  state.counters["goal_ms"] = 4;
}
BENCHMARK(BM_RebuildAfterYesNoTap)->Unit(benchmark::kMillisecond);

void BM_KeystrokeInATextField(benchmark::State& state) {
  auto& s = screen();
  // Every text question of the big form is behind the yes/no question: "Yes" shows them, whatever the
  // rebuild benchmark left.
  s.tester->tapAt(s.tester->getRect(ui::find::descendant(s.row(0), ui::find::byText("Yes"))).center());
  s.tester->pump();
  auto& field = s.tester->state<ui::TextFieldState>(ui::find::descendant(s.row(16), ui::find::byType<ui::TextField>()));
  field.requestFocus();
  s.tester->pump();
  std::string text;
  for (auto _ : state) {
    text += static_cast<char>('a' + text.size() % 26);
    if (text.size() > 200) text.clear();
    field.userEdit(text);
    s.tester->pump();
  }
  state.counters["goal_ms"] = 0.5;
}
BENCHMARK(BM_KeystrokeInATextField)->Unit(benchmark::kMillisecond);

// (f) A click in the focused text field holding a long text (a large paste): the cursor goes to the character
// nearest to the pointer, and the field is built again to show it. The text mixes one-, two- and three-byte
// characters; the argument is its length in characters.
void BM_ClickInALongField(benchmark::State& state) {
  const auto length = static_cast<size_t>(state.range(0));
  const std::string pattern[] = {"a", "\xC3\xA9", " ", "\xE6\x9D\xB1", "k", "\xE2\x80\x94", "7", "\xC3\xB8"};
  std::string text;
  for (size_t i = 0; i < length; ++i) text += pattern[i % std::size(pattern)];
  ui::WidgetTester tester;
  auto controller = ui::TextEditingController::create(text);
  tester.pumpWidget(ui::make<ui::MaterialApp>(
      {.home = ui::make<ui::Scaffold>({.body = ui::make<ui::TextField>({.controller = controller})})}));
  auto& field = tester.state<ui::TextFieldState>(ui::find::byType<ui::TextField>());
  field.requestFocus();
  tester.pump();
  const ui::Rect box = tester.getRect(ui::find::byType<ui::TextField>());
  const ui::Offset near{box.x + box.width * 0.3f, box.y + box.height / 2};
  const ui::Offset far{box.x + box.width * 0.7f, box.y + box.height / 2};
  bool flip = false;
  for (auto _ : state) {
    tester.tapAt((flip = !flip) ? near : far);
    tester.pump();
  }
  benchmark::DoNotOptimize(controller->selection());
}
BENCHMARK(BM_ClickInALongField)->ArgName("chars")->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

using Redraw = engine::render::Renderer::Redraw;

// One 390 x 844 frame of the open form drawn whole (as a first frame, or one after a scroll, is), at one pixel
// per point (a plain display) and at two (a HiDPI one, and the screenshots), beside the stock backend's frame of
// the same state.
void BM_RendererFrame390x844(benchmark::State& state) {
  auto& s = screen();
  s.tester->hideKeyboard();
  s.tester->pump();
  engine::render::Renderer::Options options;
  options.density = static_cast<float>(state.range(0));
  options.videoDriver = "offscreen";
  engine::render::Renderer renderer(s.tester->root(), options);
  renderer.setRedraw(Redraw::whole);
  renderer.drawFrame();
  auto frame = [&] { renderer.drawFrame(); };
  auto ours = bench_support::timeLoop(state, nullptr, frame);
  renderer.setRedraw(Redraw::stock);
  auto stock = bench_support::timeFrames(std::clamp(int(ours.size()), 20, 200), nullptr, frame);
  bench_support::reportBeside(state, ours, stock, 8);
}
BENCHMARK(BM_RendererFrame390x844)->ArgName("density")->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first frame a new renderer draws of the open form at two pixels per point, beside the stock backend's.
void BM_RendererFirstFrame(benchmark::State& state) {
  auto& s = screen();
  s.tester->hideKeyboard();
  s.tester->pump();
  std::unique_ptr<engine::render::Renderer> renderer;
  auto make = [&](Redraw way) {
    return [&s, &renderer, way] {
      renderer.reset();
      renderer = std::make_unique<engine::render::Renderer>(
          s.tester->root(), engine::render::Renderer::Options{.videoDriver = "offscreen"});
      renderer->setRedraw(way);
    };
  };
  auto frame = [&] { renderer->drawFrame(); };
  auto ours = bench_support::timeLoop(state, make(Redraw::changed), frame);
  auto stock = bench_support::timeFrames(std::clamp(int(ours.size()), 10, 50), make(Redraw::stock), frame);
  renderer.reset();
  bench_support::reportBeside(state, ours, stock, 0);
}
BENCHMARK(BM_RendererFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The frame after one keystroke in a text field at two pixels per point: the field is drawn again, the rest of
// the screen kept; beside the stock backend's full-screen frame of the same state.
void BM_RendererKeystrokeRedraw(benchmark::State& state) {
  auto& s = screen();
  s.tester->tapAt(s.tester->getRect(ui::find::descendant(s.row(0), ui::find::byText("Yes"))).center());
  s.tester->pump();
  auto& field = s.tester->state<ui::TextFieldState>(ui::find::descendant(s.row(16), ui::find::byType<ui::TextField>()));
  field.requestFocus();
  s.tester->pump();
  engine::render::Renderer renderer(s.tester->root(), {.videoDriver = "offscreen"});
  renderer.drawFrame();
  std::string text;
  auto type = [&] {
    text += static_cast<char>('a' + text.size() % 26);
    if (text.size() > 30) text.clear();
    field.userEdit(text);
    s.tester->pump();
  };
  auto frame = [&] { renderer.drawFrame(); };
  auto ours = bench_support::timeLoop(state, type, frame);
  double area = static_cast<double>(renderer.lastRedrawn().area());
  renderer.setRedraw(Redraw::stock);
  auto stock = bench_support::timeFrames(std::clamp(int(ours.size()), 20, 200), type, frame);
  bench_support::reportBeside(state, ours, stock, 2);
  state.counters["redrawn_share"] = area / static_cast<double>(renderer.lastRedrawn().area());
  s.tester->hideKeyboard();
  s.tester->pump();
}
BENCHMARK(BM_RendererKeystrokeRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

// The keys come from another thread at their own pace, as a window system's do, while the loop handles what has
// come and draws, as the window's run loop does. Each iteration types into an emptied entry.
void BM_BurstIntoAJsonEntry(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kKeys = 80;
  auto& s = screen();
  s.tester->hideKeyboard();
  s.tester->pump();
  engine::render::Renderer renderer(s.tester->root(), {.videoDriver = "offscreen"});
  ui::TextFieldState* entry = nullptr;
  for (ui::Element* e : s.tester->elements(ui::find::descendant(s.row(11), ui::find::byType<ui::TextField>())))
    if (static_cast<const ui::TextField&>(e->view()).props.decoration.labelText == "Notes")
      entry = static_cast<ui::TextFieldState*>(e->stateBase());
  if (!entry) {
    state.SkipWithError("no Notes entry on the JSON question");
    return;
  }
  int frames = 0;
  for (auto _ : state) {
    entry->requestFocus();
    entry->userEdit("");
    s.tester->pump();
    renderer.drawFrame();
    std::atomic<bool> lastSent{false};
    Clock::time_point last{};
    std::thread keys([&] {
      const auto start = Clock::now();
      for (int k = 0; k < kKeys; ++k) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(5 * k));
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.text[0] = static_cast<char>('a' + k % 26);
        SDL_PushEvent(&e);
        if (k == kKeys - 1) {
          last = Clock::now();
          lastSent = true;
        }
      }
    });
    double latency = 0;
    for (;;) {
      renderer.processEvents();
      s.tester->pump();
      renderer.drawFrame();
      ++frames;
      if (lastSent && entry->controller().text().size() == kKeys) {
        latency = std::chrono::duration<double>(Clock::now() - last).count();
        break;
      }
      if (!renderer.hasPendingInput()) SDL_WaitEventTimeout(nullptr, 1);
    }
    keys.join();
    state.SetIterationTime(latency);
  }
  state.counters["frames_per_burst"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
  state.counters["goal_ms"] = 35;
  s.tester->hideKeyboard();
  s.tester->pump();
}
BENCHMARK(BM_BurstIntoAJsonEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MemoryOfTheOpenForm(benchmark::State& state) {
  auto& s = screen();
  for (auto _ : state) benchmark::DoNotOptimize(s.formKb);
  state.counters["form_MB"] = static_cast<double>(s.formKb) / 1024.0;
  state.counters["heap_MB"] = s.formHeapMb;
}
BENCHMARK(BM_MemoryOfTheOpenForm)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
