// Sends 200 queued forms with three 1 MB images each to the dev server on 127.0.0.1 through the
// submission queue's clearCache, and reports the total time, the time per row and how much the
// app's peak memory grew during the run. The server runs as a child process, so only the app is
// measured; the database, preferences and connectivity are the real plugins.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/BLoCs/app_bloc.h"
#include "bench/support/dev_server_child.h"
#include "engine/channels/plugin_registry.h"
#include "packages/assets/asset_bundle.h"
#include "plugins/connectivity/connectivity_plugin.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "plugins/sqlite/sqlite_plugin.h"

namespace {

namespace fs = std::filesystem;
constexpr int kRows = 200;
constexpr int kImagesPerRow = 3;
constexpr size_t kImageSize = 1u << 20;

using bench_support::Child;
using bench_support::resetPeak;
using bench_support::statusKb;

struct Session {
  fs::path home;
  std::vector<std::string> images;
  Child server;
  std::unique_ptr<engine::EventLoop> loop;
  std::unique_ptr<engine::PluginRegistry> registry;
  std::unique_ptr<app::AppBloc> container;
  double totalSeconds = 0;
  long peakGrowthKb = 0;

  template <class T>
  T wait(engine::Future<T> f) {
    while (!f.isCompleted()) {
      loop->runUntilIdle();
      if (!f.isCompleted()) loop->waitForPost(std::chrono::milliseconds(5));
    }
    return f.get();
  }
  void settleFor(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
      loop->runUntilIdle();
      loop->waitForPost(std::chrono::milliseconds(5));
    }
  }

  Session() {
    std::string pattern = (fs::temp_directory_path() / "vintrel-queue-bench-XXXXXX").string();
    home = mkdtemp(pattern.data());
    // Every row has its own three image files, as photos taken for different forms would be.
    std::string block(kImageSize, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    fs::create_directories(home / "images");
    for (int i = 0; i < kRows * kImagesPerRow; ++i) {
      auto path = home / "images" / ("image" + std::to_string(i) + ".png");
      std::ofstream(path, std::ios::binary).write(block.data(), static_cast<std::streamsize>(block.size()));
      images.push_back(path.string());
    }
    std::ifstream usersIn(fs::path(DEV_FIXTURE_DIR) / "users.json");
    auto users = engine::Json::parse(usersIn);
    server = bench_support::startServer(DEV_SERVER_EXE, home / "server");
    setenv("VINTREL_DATA_DIR", (home / "app").c_str(), 1);
    setenv("VINTREL_CA_FILE", server.caFile.c_str(), 1);
    setenv("VINTREL_CONNECTIVITY", "wifi", 1);
    setenv("VINTREL_PROBE_HOST", "localhost", 1);
    packages::setAssetsDirectory(BUNDLE_ASSETS);
    loop = std::make_unique<engine::EventLoop>();
    registry = std::make_unique<engine::PluginRegistry>();
    plugins::registerFirebaseMessagingPlugin(registry->registrarForPlugin("firebase_messaging"));
    plugins::registerFirebaseAnalyticsPlugin(registry->registrarForPlugin("firebase_analytics"));
    plugins::registerSharedPreferencesPlugin(registry->registrarForPlugin("shared_preferences"));
    plugins::registerSecureStoragePlugin(registry->registrarForPlugin("secure_storage"));
    plugins::registerSqlitePlugin(registry->registrarForPlugin("sqflite"));
    plugins::registerPathProviderPlugin(registry->registrarForPlugin("path_provider"));
    plugins::registerConnectivityPlugin(registry->registrarForPlugin("connectivity"));
    engine::OutputCapture quiet;
    container = std::make_unique<app::AppBloc>(app::Environment("Bench", server.host));
    if (!wait(container->loginBloc->signIn(users[0]["email"], users[0]["password"])))
      throw std::runtime_error("sign-in failed");
    // The sign-in's own loads (forms, sites, submitted forms) finish before the runs.
    while (!container->databaseBloc->getDatabase()) settleFor(std::chrono::milliseconds(50));
    settleFor(std::chrono::milliseconds(1500));
  }

  ~Session() {
    container.reset();
    registry.reset();
    loop.reset();
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(home, ec);
  }

  void fillQueue() {
    engine::OutputCapture quiet;
    auto database = *container->databaseBloc->getDatabase();
    for (int r = 0; r < kRows; ++r) {
      app::PendingSubmissionData row;
      row.formId = "fire_door_inspection";
      row.formName = "Fire Door Inspection";
      row.formType = "single_page";
      row.mappedAnswers = engine::Json{
          {"fd_door_location", {{"value", "FD-" + std::to_string(r)}, {"attachments", engine::Json::array()}}}};
      row.submissionTime = "2026-05-04T10:11:12.000";
      row.latitude = -33.86;
      row.longitude = 151.2;
      engine::Json images = engine::Json::object();
      images["fd_sign"] = {{"path", this->images[r * kImagesPerRow]}, {"question_id", "fd_sign"}};
      for (int i = 1; i < kImagesPerRow; ++i)
        images["fd_photos" + std::to_string(i)] = {{"path", this->images[r * kImagesPerRow + i]},
                                                   {"question_id", "fd_photos"},
                                                   {"defect_id", nullptr},
                                                   {"signature_id", nullptr}};
      row.imagesToUpload = images;
      wait(app::PendingSubmissionData::insertPendingSubmission(row, database));
    }
  }

  size_t queued() {
    engine::OutputCapture quiet;
    return wait(app::PendingSubmissionData::getPendingSubmissions(*container->databaseBloc->getDatabase())).size();
  }

  bool sendAll() {
    engine::OutputCapture quiet;
    auto run = container->submissionBloc->clearCache();
    wait(run);
    return queued() == 0;
  }
};

Session* session = nullptr;

void BM_ClearCache200RowsThreeImagesEach(benchmark::State& state) {
  double total = 0;
  long peak = 0;
  for (auto _ : state) {
    session->fillQueue();
    resetPeak();
    const long before = statusKb("VmHWM:");
    auto start = std::chrono::steady_clock::now();
    const bool ok = session->sendAll();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peak = std::max(peak, statusKb("VmHWM:") - before);
    if (!ok) state.SkipWithError("rows were left in the queue");
    state.SetIterationTime(seconds);
    total += seconds;
  }
  session->totalSeconds = total / static_cast<double>(state.iterations());
  session->peakGrowthKb = peak;
  state.counters["ms_per_row"] = session->totalSeconds * 1000.0 / kRows;
  state.counters["peak_growth_MB"] = static_cast<double>(peak) / 1024.0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kImagesPerRow * kImageSize);
}

BENCHMARK(BM_ClearCache200RowsThreeImagesEach)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Session s;
  session = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (s.totalSeconds > 0)
    std::printf("queue of %d rows x %d x 1 MB: %.3f s total, %.1f ms per row, app peak memory growth %.1f MB\n", kRows,
                kImagesPerRow, s.totalSeconds, s.totalSeconds * 1000.0 / kRows, s.peakGrowthKb / 1024.0);
  session = nullptr;
  return 0;
}
