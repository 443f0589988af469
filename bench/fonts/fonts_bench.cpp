// What characters from other scripts cost a start: the first frame of a screen of texts, from a new font
// registry and renderer (faces baked, atlases uploaded, drawn offscreen at two pixels per point), as the app's
// first screen is drawn.
//
// - FirstFrameLatin: the texts of a form's answers, all in the app's font. `fallback_files` and
//   `fontconfig_started` show that nothing of the fallback machinery is loaded.
// - FirstFrameWithCjk: the same screen with one answer holding Japanese ("Zoë Ørsted — 東京"): fontconfig is
//   started, the covering font is found, mapped and its two characters merged into the face. The peer, the
//   Latin screen, is drawn in turn in the same iterations: `latin_ms` and `ratio_to_latin`.
// - AddOneCharacter: a face that already draws from the fallback font gets one more character (a text with a
//   character not seen before): the face's atlas is baked again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "engine/render/codecs.h"
#include "engine/render/font_registry.h"
#include "engine/render/renderer.h"
#include "engine/runtime/event_loop.h"
#include "engine/ui/ui.h"

using namespace engine::ui;
namespace render = engine::render;

namespace {

ViewPtr screen(bool withCjk) {
  const TextStyle bold{Colors::black, 16, FontWeight::bold, {}};
  const TextStyle plain{Colors::black, 16, FontWeight::normal, {}};
  Views rows{text("Annual Site Survey", TextStyle{Colors::black, 24, FontWeight::bold, {}})};
  const char* answers[][2] = {{"Site", "Harbourview Apartments"},
                              {"Survey date", "09-06-2026"},
                              {"Owner", withCjk ? "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 \xE6\x9D\xB1\xE4\xBA\xAC"
                                                : "Zo\xC3\xAB \xC3\x98rsted \xE2\x80\x94 Tokyo"},
                              {"General notes", "Roof reached by the east stair."},
                              {"Construction type", "Type B"}};
  for (auto& [question, answer] : answers) {
    rows.push_back(text(question, bold));
    rows.push_back(text(answer, plain));
  }
  return make<Container>(
      {.color = Colors::white,
       .child = make<Padding>({EdgeInsets::all(32), make<Column>({.children = std::move(rows),
                                                                  .crossAxisAlignment = CrossAxisAlignment::start})})});
}

struct FirstFrame {
  double ms = 0;
  size_t fallbackFiles = 0;
  bool fontconfig = false;
};

FirstFrame firstFrame(bool withCjk) {
  auto started = std::chrono::steady_clock::now();
  engine::EventLoop loop;
  auto backends = render::defaultBackends();
  auto fonts = std::dynamic_pointer_cast<render::FontRegistry>(backends.text);
  ViewRoot root(std::move(backends));
  FirstFrame out;
  {
    render::Renderer renderer(root, {{390, 844}, "bench", 2, "offscreen"});
    root.attach(screen(withCjk));
    renderer.drawFrame();
    out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    out.fallbackFiles = fonts->fallbackFilesLoaded();
    out.fontconfig = fonts->fontconfigStarted();
    root.detach();
  }
  return out;
}

void FirstFrameLatin(benchmark::State& state) {
  FirstFrame last;
  for (auto _ : state) {
    last = firstFrame(false);
    state.SetIterationTime(last.ms / 1000);
  }
  state.counters["fallback_files"] = double(last.fallbackFiles);
  state.counters["fontconfig_started"] = last.fontconfig ? 1 : 0;
}
BENCHMARK(FirstFrameLatin)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void FirstFrameWithCjk(benchmark::State& state) {
  FirstFrame last;
  double cjk = 0, latin = 0;
  int n = 0;
  for (auto _ : state) {
    last = firstFrame(true);
    state.SetIterationTime(last.ms / 1000);
    cjk += last.ms;
    state.PauseTiming();
    latin += firstFrame(false).ms;
    state.ResumeTiming();
    ++n;
  }
  state.counters["fallback_files"] = double(last.fallbackFiles);
  state.counters["fontconfig_started"] = last.fontconfig ? 1 : 0;
  state.counters["latin_ms"] = latin / n;
  state.counters["ratio_to_latin"] = latin > 0 ? cjk / latin : 0;
}
BENCHMARK(FirstFrameWithCjk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void AddOneCharacter(benchmark::State& state) {
  auto backends = render::defaultBackends();
  auto fonts = std::dynamic_pointer_cast<render::FontRegistry>(backends.text);
  fonts->setDensity(2);
  const FontHandle& face = fonts->font("", 16, false);
  fonts->measure(face, "\xE6\x9D\xB1\xE4\xBA\xAC");
  // Characters of the CJK block not seen before, one per iteration.
  uint32_t next = 0x4E00;
  for (auto _ : state) {
    char utf8[4] = {char(0xE0 | (next >> 12)), char(0x80 | ((next >> 6) & 0x3F)), char(0x80 | (next & 0x3F)), 0};
    ++next;
    benchmark::DoNotOptimize(fonts->measure(face, utf8));
  }
  state.counters["fallback_files"] = double(fonts->fallbackFilesLoaded());
}
BENCHMARK(AddOneCharacter)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
