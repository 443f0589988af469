// The start of a signed-in app as it reads its history: the container is made afresh on the data
// directory that an earlier run signed in on (its plugins too, so the database is opened again), and
// the start is done when the submitted forms list has been read and drawn twice (what the sign-in
// status handling publishes), with the forms and the sites loaded. Measured: the time and how much
// the peak resident size grew, for a start with no submitted forms stored (the peer, in the same
// run) and for one with two submitted forms of 50 MB of answers each. The server (a child process)
// lists no submitted forms, so neither start fetches any.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "bench/support/dev_server_child.h"
#include "bench/support/signed_session.h"
#include "bench/support/silenced_output.h"
#include "tests/support/service_plugins.h"

namespace {

namespace fs = std::filesystem;
using bench_support::resetPeak;
using bench_support::statusKb;
using engine::Json;

constexpr int kStoredForms = 2;
constexpr size_t kAnswersBytes = size_t{50} << 20;

using bench_support::Silenced;

Json readJson(const fs::path& file) {
  std::ifstream in(file);
  return Json::parse(in);
}

struct Figures {
  std::vector<double> seconds;
  double peakMb = 0;
  double median() const {
    auto sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

struct Session : bench_support::Signed {
  Figures empty, history;
  Json fixtureAnswers;

  Session() : Signed("history-bench") {
    const fs::path fixture(DEV_FIXTURE_DIR), own = home / "fixture";
    fs::create_directories(own);
    fs::copy(fixture / "files", own / "files");
    for (const char* name : {"users.json", "forms.json", "sites.json"}) fs::copy_file(fixture / name, own / name);
    fixtureAnswers = readJson(fixture / "submitted.json")[0]["answers"];
    std::ofstream(own / "submitted.json") << "[]";
    Silenced quiet;
    signIn(testing_support::registerServicePlugins, own);
    waitForStart(0);
  }

  // Runs the loop until the start is done: `events` redraws of the submitted forms list, the forms
  // and the sites loaded.
  // A start that has not ended after a minute fails the run, saying what is missing.
  void waitForStart(int events, const int* seen = nullptr) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!(container->formsBloc->getForms() && !container->sitesBloc->getSites().empty() &&
             container->submittedFormsBloc->getSubmittedForms() && (!seen || *seen >= events))) {
      if (std::chrono::steady_clock::now() > limit)
        throw std::runtime_error(std::string("the start did not end: forms ") +
                                 (container->formsBloc->getForms() ? "read" : "missing") + ", sites " +
                                 std::to_string(container->sitesBloc->getSites().size()) + ", submitted forms " +
                                 (container->submittedFormsBloc->getSubmittedForms() ? "read" : "missing") +
                                 ", redraws " + std::to_string(seen ? *seen : -1));
      loop->runUntilIdle();
      loop->waitForPost(std::chrono::milliseconds(2));
    }
    loop->runUntilIdle();
  }

  // Ends the run's container and plugins, as the end of the app does.
  void stop() {
    container.reset();
    registry.reset();
    loop->runUntilIdle();
    app::locator.reset();  // the next container registers its services again, as a new process would
  }

  // A start of the app on the data directory: new plugins and a new container, which restores the
  // stored session and reads what the lists show.
  double start(long& peakGrowthKb) {
    stop();
    resetPeak();
    const long before = statusKb("VmHWM:");
    const auto begun = std::chrono::steady_clock::now();
    {
      Silenced quiet;
      registry = std::make_unique<engine::PluginRegistry>(messenger);
      testing_support::registerServicePlugins(*registry, settings);
      container = std::make_shared<app::AppBloc>(messenger, app::Environment("Bench", server.host), services());
      int events = 0;
      auto redraws = container->submittedFormsBloc->statusStream().listen([&events](const bool&) { ++events; });
      waitForStart(2, &events);
      redraws.cancel();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    peakGrowthKb = std::max(peakGrowthKb, statusKb("VmHWM:") - before);
    return seconds;
  }

  // Two forms whose answers are the fixture's, again and again under keys of their own, until each
  // holds the size; written as the compact text of that object, which is what the table stores.
  void storeHistory() {
    auto database = *container->databaseBloc->getDatabase();
    for (int f = 0; f < kStoredForms; ++f) {
      std::string text = "{";
      for (size_t n = 0; text.size() < kAnswersBytes; ++n)
        for (const auto& [qid, value] : fixtureAnswers.items()) {
          if (text.size() > 1) text += ',';
          text += Json(qid + "-" + std::to_string(n)).dump() + ':' + value.dump();
        }
      text += '}';
      app::SubmittedFormData form;
      form.submittedFormId = "history-" + std::to_string(f);
      form.formId = "fire_door_inspection";
      form.formName = "Fire Door Inspection";
      form.submissionTime = "2024-11-18T14:05:32.118";
      form.formType = "single_page";
      form.formData = engine::JsonText(std::move(text), true);
      Silenced quiet;
      wait(app::SubmittedFormData::insertSubmittedForm(std::move(form), database));
    }
    historyStored = true;
  }
  bool historyStored = false;
};

Session* session = nullptr;

void measure(benchmark::State& state, Figures& figures) {
  long peakKb = 0;
  for (auto _ : state) {
    try {
      const double seconds = session->start(peakKb);
      figures.seconds.push_back(seconds);
      state.SetIterationTime(seconds);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  figures.peakMb = static_cast<double>(peakKb) / 1024.0;
  state.counters["median_s"] = figures.median();
  state.counters["peak_growth_MB"] = figures.peakMb;
}

void BM_StartWithEmptyHistory(benchmark::State& state) { measure(state, session->empty); }

void BM_StartWith100MBOfStoredAnswers(benchmark::State& state) {
  if (!session->historyStored) session->storeHistory();
  measure(state, session->history);
}

BENCHMARK(BM_StartWithEmptyHistory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartWith100MBOfStoredAnswers)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Session s;
  session = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!s.empty.seconds.empty() && !s.history.seconds.empty())
    std::printf(
        "start, empty history: %.3f s, peak +%.0f MB; with %d x %zu MB of stored answers: %.3f s, peak +%.0f MB; "
        "the history costs +%.3f s and +%.0f MB (goal: at most 1 s and 50 MB)\n",
        s.empty.median(), s.empty.peakMb, kStoredForms, kAnswersBytes >> 20, s.history.median(), s.history.peakMb,
        s.history.median() - s.empty.median(), s.history.peakMb - s.empty.peakMb);
  session = nullptr;
  return 0;
}
