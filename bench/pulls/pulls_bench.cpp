// Pulls a 50 MB forms list, a 50 MB sites list and a submitted form's 50 MB answers from the dev
// server (a child process, so only the app is measured) and reports, per endpoint, the time and
// how much the app's peak memory grew, beside the body's size; the peer is a bare parse of the
// same body in the same run. BENCH_PULL_MB changes the body size; BENCH_PULL_ONLY=forms|sites|answers grows
// only that endpoint's fixture (the others keep one entry), so a heap profile of the run shows that path alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "bench/support/dev_server_child.h"
#include "bench/support/signed_session.h"
#include "bench/support/silenced_output.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "tests/support/service_plugins.h"

namespace {

namespace fs = std::filesystem;
using bench_support::resetPeak;
using bench_support::statusKb;
using engine::Json;

size_t targetBytes() {
  const char* mb = std::getenv("BENCH_PULL_MB");
  return static_cast<size_t>(mb && *mb ? std::atof(mb) : 50.0) * 1024 * 1024;
}

Json readJson(const fs::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

// Copies of the fixture's entries, each with an id of its own, until the list's text reaches the size.
Json grown(const Json& entries, const char* idKey, size_t bytes) {
  Json out = Json::array();
  size_t size = 2;
  for (size_t n = 0; n == 0 || size < bytes; ++n) {
    Json e = entries[n % entries.size()];
    e[idKey] = e[idKey].get<std::string>() + "-" + std::to_string(n);
    size += e.dump().size() + 1;
    out.push_back(std::move(e));
  }
  return out;
}

struct Figures {
  double seconds = 0, peakMb = 0, bodyMb = 0, parseSeconds = 0, parsePeakMb = 0;
};

struct Session : bench_support::Signed {
  std::string forms, sites, answers;  // the bodies as the server sends them
  Figures figures[4];

  template <class T>
  T wait(engine::Future<T> f) {
    while (!f.isCompleted()) {
      loop->runUntilIdle();
      if (!f.isCompleted()) loop->waitForPost(std::chrono::milliseconds(5));
    }
    loop->runUntilIdle();
    return f.get();
  }

  // The peer parses what the server really sent; a refused request would leave it nothing to parse.
  static std::string bodyOf(const char* what, packages::http::Response r) {
    if (r.statusCode / 100 != 2 || r.body.empty())
      throw std::runtime_error(std::string(what) + ": HTTP " + std::to_string(r.statusCode) + ", " +
                               std::to_string(r.body.size()) + " bytes: " + r.body.substr(0, 200));
    return std::move(r.body);
  }

  Session() : Signed("pulls-bench") {
    const fs::path fixture(DEV_FIXTURE_DIR), big = home / "fixture";
    fs::create_directories(big);
    fs::copy(fixture / "files", big / "files");
    fs::copy_file(fixture / "users.json", big / "users.json");
    const char* only = std::getenv("BENCH_PULL_ONLY");
    auto sized = [&](const char* name) { return !only || !*only || std::string(only) == name ? targetBytes() : 0; };
    std::ofstream(big / "forms.json") << grown(readJson(fixture / "forms.json"), "form_id", sized("forms")).dump();
    std::ofstream(big / "sites.json") << grown(readJson(fixture / "sites.json"), "site_id", sized("sites")).dump();
    // One submitted form whose answers grow to the size: the fixture's answers, again and again.
    Json submitted = readJson(fixture / "submitted.json");
    Json entry = submitted[0];
    entry.erase("files");
    const Json base = entry["answers"];
    Json grownAnswers = Json::object();
    size_t size = 2;
    for (size_t n = 0; n == 0 || size < sized("answers"); ++n)
      for (const auto& [qid, value] : base.items()) {
        std::string key = qid + "-" + std::to_string(n);
        size += key.size() + value.dump().size() + 30;
        grownAnswers.get_ref<Json::object_t&>().Json::object_t::Container::emplace_back(std::move(key), value);
      }
    entry["answers"] = std::move(grownAnswers);
    std::ofstream(big / "submitted.json") << Json::array({entry}).dump();

    // The server is told to use the grown fixture.
    engine::OutputCapture quiet;
    signIn(testing_support::registerServicePlugins, big);
    // The sign-in starts the three pulls; the measured runs come after they are done.
    while (!(container->formsBloc->getForms() && container->submittedFormsBloc->getSubmittedForms() &&
             !container->submittedFormsBloc->getSubmittedForms()->empty() &&
             !container->sitesBloc->getSites().empty())) {
      loop->runUntilIdle();
      loop->waitForPost(std::chrono::milliseconds(20));
    }
    forms = bodyOf("forms", wait(container->apiBloc->getForms()));
    sites = bodyOf("sites", wait(container->apiBloc->getSites()));
    answers = bodyOf("answers",
                     wait(container->apiBloc->getSubmittedFormAnswers(entry["submitted_form_id"].get<std::string>())));
  }
};

Session* session = nullptr;

using bench_support::Silenced;

// Runs `fn` and records its time and the growth of the peak resident size.
void measure(benchmark::State& state, Figures& f, const std::string& body, const std::function<void()>& fn) {
  for (auto _ : state) {
    resetPeak();
    const long before = statusKb("VmHWM:");
    auto start = std::chrono::steady_clock::now();
    fn();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakMb = static_cast<double>(statusKb("VmHWM:") - before) / 1024.0;
    state.SetIterationTime(f.seconds);

    resetPeak();
    const long parseBefore = statusKb("VmHWM:");
    start = std::chrono::steady_clock::now();
    {
      Json parsed = engine::parseJson(body);
      benchmark::DoNotOptimize(parsed);
    }
    f.parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.parsePeakMb = static_cast<double>(statusKb("VmHWM:") - parseBefore) / 1024.0;
  }
  f.bodyMb = static_cast<double>(body.size()) / (1024.0 * 1024.0);
  state.counters["body_MB"] = f.bodyMb;
  state.counters["peak_growth_MB"] = f.peakMb;
  state.counters["peak_per_body"] = f.peakMb / f.bodyMb;
  state.counters["bare_parse_s"] = f.parseSeconds;
}

void BM_FormsPull(benchmark::State& state) {
  auto& s = *session;
  measure(state, s.figures[0], s.forms, [&] {
    Silenced quiet;
    auto prefs = s.wait(packages::SharedPreferences::getInstance(s.messenger));
    s.wait(prefs->remove("@forms"));
    prefs.reset();
    s.wait(s.container->formsBloc->pullForms());
  });
}

// What every later start does with the list the pull above cached: the forms are read from the
// preferences, not fetched.
void BM_FormsFromCache(benchmark::State& state) {
  auto& s = *session;
  measure(state, s.figures[3], s.forms, [&] {
    Silenced quiet;
    s.wait(s.container->formsBloc->pullForms());
  });
}

void BM_SitesPull(benchmark::State& state) {
  auto& s = *session;
  measure(state, s.figures[1], s.sites, [&] {
    Silenced quiet;
    s.wait(s.container->sitesBloc->populateSites());
  });
}

void BM_AnswersPull(benchmark::State& state) {
  auto& s = *session;
  measure(state, s.figures[2], s.answers, [&] {
    Silenced quiet;
    s.wait(s.container->submittedFormsBloc->forcePullSubmittedForms());
  });
}

BENCHMARK(BM_FormsPull)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormsFromCache)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SitesPull)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnswersPull)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Session s;
  session = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const char* names[] = {"/forms", "/sites", "/answers", "cached"};
  for (int i : {0, 3, 1, 2}) {
    const auto& f = s.figures[i];
    if (f.bodyMb == 0) continue;
    std::printf(
        "%-9s body %.1f MB: app %.2f s, peak +%.0f MB (%.1fx the body); bare parse %.2f s, +%.0f MB; "
        "time app/parse %.1f\n",
        names[i], f.bodyMb, f.seconds, f.peakMb, f.peakMb / f.bodyMb, f.parseSeconds, f.parsePeakMb,
        f.seconds / f.parseSeconds);
  }
  session = nullptr;
  return 0;
}
