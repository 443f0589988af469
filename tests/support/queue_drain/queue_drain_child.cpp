// A process of the real app that fills or drains the submission queue of the data directory it is
// given (VINTREL_DATA_DIR; like the app, it reads its settings from its environment once, at
// start-up), against the dev server named on its command line. The crash test
// kills it at chosen points of a drain and then lets another one drain to the end.
//
//   queue_drain_child HOST EMAIL PASSWORD fill ROWS IMAGES IMAGE_BYTES
//   queue_drain_child HOST EMAIL PASSWORD drain
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/BLoCs/app_bloc.h"
#include "engine/channels/plugin_registry.h"
#include "engine/runtime/settings.h"
#include "packages/path_provider/path_provider.h"
#include "tests/support/hang_limit.h"
#include "tests/support/service_plugins.h"

namespace {

template <class T>
T wait(engine::EventLoop& loop, engine::Future<T> f) {
  const auto end = std::chrono::steady_clock::now() + testing_support::kHangLimit;
  while (!f.isCompleted()) {
    if (std::chrono::steady_clock::now() > end) throw std::runtime_error("timed out");
    loop.runUntilIdle();
    if (!f.isCompleted()) loop.waitForPost(std::chrono::milliseconds(5));
  }
  if constexpr (std::is_void_v<T>)
    f.get();
  else
    return f.get();
}

void fill(engine::EventLoop& loop, app::AppBloc& container, int rows, int images, size_t bytes) {
  const std::string folder = wait(loop, packages::getTemporaryDirectory(container.messenger()));
  const auto database = *container.databaseBloc->getDatabase();
  for (int r = 0; r < rows; ++r) {
    app::PendingSubmissionData row;
    const std::string name = "FD-" + std::to_string(r);
    row.formId = "fire_door_inspection";
    row.formName = "Fire Door Inspection";
    row.formType = "single_page";
    row.mappedAnswers = engine::Json{{"fd_door_location", {{"value", name}, {"attachments", engine::Json::array()}}}};
    row.submissionTime = "2026-05-04T10:11:" + std::to_string(10 + r) + ".000";
    row.latitude = -33.86;
    row.longitude = 151.2;
    engine::Json list = engine::Json::object();
    for (int i = 0; i < images; ++i) {
      const std::string path = folder + "/" + name + "-image" + std::to_string(i) + ".png";
      std::ofstream(path, std::ios::binary) << std::string(bytes, static_cast<char>('a' + i));
      list["fd_photos" + std::to_string(i + 1)] = {
          {"path", path}, {"question_id", "fd_photos"}, {"defect_id", nullptr}, {"signature_id", nullptr}};
    }
    row.imagesToUpload = list;
    wait(loop, app::PendingSubmissionData::insertPendingSubmission(row, database));
  }
}

bool drain(engine::EventLoop& loop, app::AppBloc& container) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      wait(loop, container.submissionBloc->clearCache());
    } catch (const std::exception&) {
      // A failed row stays queued; the next run tries it again.
    }
    const auto left =
        wait(loop, app::PendingSubmissionData::getPendingSubmissions(*container.databaseBloc->getDatabase()));
    if (left.empty()) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s HOST EMAIL PASSWORD fill ROWS IMAGES BYTES | drain\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1], email = argv[2], password = argv[3], mode = argv[4];
  try {
    engine::Settings settings = engine::Settings::fromEnvironment();
    // The queue is filled offline: an app that starts online sends what is queued right away.
    if (mode == "fill") settings.connectivity = "none";
    engine::OutputCapture quiet;
    engine::EventLoop loop;
    engine::BinaryMessenger messenger;
    engine::PluginRegistry registry(messenger);
    testing_support::registerServiceAndLinkPlugins(registry, settings);
    // The child's own run services: a transport that trusts the server it was told about, the bundle's assets.
    app::RunServices services{
        std::make_shared<packages::http::Transport>(packages::http::TransportOptions::fromSettings(settings)),
        std::make_shared<engine::ui::AssetBundle>(BUNDLE_ASSETS)};
    services.probeHost = settings.probeHost;
    auto container = std::make_unique<app::AppBloc>(messenger, app::Environment("Crash", host), services);
    if (!wait(loop, container->loginBloc->signIn(email, password))) throw std::runtime_error("sign-in failed");
    const auto end = std::chrono::steady_clock::now() + testing_support::kHangLimit;
    while (!container->databaseBloc->getDatabase() && std::chrono::steady_clock::now() < end) {
      loop.runUntilIdle();
      loop.waitForPost(std::chrono::milliseconds(5));
    }
    if (!container->databaseBloc->getDatabase()) throw std::runtime_error("the database did not open");
    // The sign-in creates the tables without being awaited; statements run in order, so once this
    // one is done the tables are there (on a file that has them, it only logs).
    wait(loop, container->databaseBloc->initialiseDatabase());
    bool ok = true;
    if (mode == "fill" && argc == 8)
      fill(loop, *container, std::atoi(argv[5]), std::atoi(argv[6]), std::strtoul(argv[7], nullptr, 10));
    else if (mode == "drain")
      ok = drain(loop, *container);
    else
      throw std::runtime_error("unknown mode " + mode);
    container->dispose();
    container.reset();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "queue_drain_child: %s\n", e.what());
    return 1;
  }
}
