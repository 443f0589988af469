// The app's start as a user meets it: the bundle's program started as a process against the dev
// server, drawing offscreen.
//
// - ColdStartToFirstFrame: process start until the sign-in screen's first frame has been written
//   out as a PNG (the file closed, seen through inotify), with the peak resident memory of the
//   process (reached at that frame); `to_exit_ms` adds the shutdown, until the process has ended.
//   The peer, run in turn with each start: the same program ended at once by an unknown argument,
//   so only its loading (the executable and the libraries it links) and exit: `floor_ms`, and the
//   start's time over it as `ratio_to_floor`.
// - IdleFiveSeconds: the app running with its window open and nothing happening: the CPU time it
//   uses over 5 s once started. An app that draws no idle frames uses next to none.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "bench/support/dev_server_child.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path root = fs::temp_directory_path() / ("vintrel-startup-" + std::to_string(getpid()));
  bench_support::Child server;
  Fixture() {
    fs::create_directories(root / "server");
    server = bench_support::startServer(DEV_SERVER_EXE, root / "server");
  }
  ~Fixture() {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A fresh data directory per start, as on a first start.
  std::vector<std::string> env(const fs::path& data) const {
    return {"PATH=/usr/bin:/bin",
            "HOME=" + data.string(),
            "VINTREL_DATA_DIR=" + data.string(),
            "VINTREL_API_HOST=" + server.host,
            "VINTREL_CA_FILE=" + server.caFile,
            "VINTREL_CONNECTIVITY=wifi",
            "VINTREL_LOCATION=-33.86,151.21",
            "SDL_VIDEODRIVER=offscreen"};
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

pid_t spawnApp(const std::vector<std::string>& env, std::vector<std::string> args) {
  std::vector<char*> argv{const_cast<char*>(QUORVANE_EXE)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, QUORVANE_EXE, &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// User and system CPU time of a running process, in milliseconds.
double cpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> f; ++i) {
    if (i == 14) utime = std::stol(f);
    if (i == 15) {
      stime = std::stol(f);
      break;
    }
  }
  return double(utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void ColdStartToFirstFrame(benchmark::State& state) {
  auto& f = fixture();
  long peakKb = 0;
  double exitMs = 0, floorMs = 0, frameMs = 0;
  std::vector<double> frames;
  int run = 0;
  for (auto _ : state) {
    fs::path data = f.root / ("data-" + std::to_string(run++));
    const std::string name = "first-frame-" + std::to_string(run) + ".png";
    fs::path png = f.root / name;
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, f.root.c_str(), IN_CLOSE_WRITE);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = spawnApp(f.env(data), {"--screenshot", png.string(), "--after", "0"});
    // The frame is out when its file is closed after writing.
    std::optional<std::chrono::steady_clock::time_point> written;
    while (!written) {
      pollfd p{watch, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) break;
      alignas(inotify_event) char buffer[4096];
      ssize_t n = read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        auto* e = reinterpret_cast<inotify_event*>(buffer + at);
        if (e->len && name == e->name) written = std::chrono::steady_clock::now();
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    close(watch);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto ended = std::chrono::steady_clock::now();
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(png)) {
      state.SkipWithError("the app did not write its first frame");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*written - started).count());
    frameMs += std::chrono::duration<double, std::milli>(*written - started).count();
    frames.push_back(std::chrono::duration<double, std::milli>(*written - started).count());
    exitMs += std::chrono::duration<double, std::milli>(ended - started).count();
    const auto peerStarted = std::chrono::steady_clock::now();
    pid_t peer = spawnApp(f.env(data), {"--no-such-argument"});
    waitpid(peer, &status, 0);
    floorMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - peerStarted).count();
    peakKb = std::max(peakKb, long(usage.ru_maxrss));
  }
  state.counters["peak_rss_MB"] = double(peakKb) / 1024.0;
  state.counters["to_exit_ms"] = run ? exitMs / run : 0;
  state.counters["floor_ms"] = run ? floorMs / run : 0;
  // On a shared machine the mean moves with the load; the median and the best say more.
  std::sort(frames.begin(), frames.end());
  state.counters["median_ms"] = frames.empty() ? 0 : frames[frames.size() / 2];
  state.counters["best_ms"] = frames.empty() ? 0 : frames.front();
  state.counters["ratio_to_floor"] = floorMs > 0 ? frameMs / floorMs : 0;
}
BENCHMARK(ColdStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void IdleFiveSeconds(benchmark::State& state) {
  auto& f = fixture();
  double idleMs = 0;
  for (auto _ : state) {
    fs::path data = f.root / "idle";
    pid_t pid = spawnApp(f.env(data), {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // start-up and the first frames
    double before = cpuMs(pid);
    auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    idleMs = cpuMs(pid) - before;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the app did not end cleanly on SIGTERM");
  }
  state.counters["idle_cpu_ms_per_5s"] = idleMs;
}
BENCHMARK(IdleFiveSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
