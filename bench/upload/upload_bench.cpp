// Uploads one 200 MB file to the dev server through the app's upload request, and the same
// file with `curl -F`, and reports both times, their ratio and how much the app's peak memory
// grew during its uploads. The server runs as a child process, so only the app is measured.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/vintrel-firebasebloc/locator.h"
#include "bench/support/dev_server_child.h"
#include "bench/support/signed_session.h"
#include "plugins/firebase_analytics/firebase_analytics_plugin.h"
#include "plugins/firebase_messaging/firebase_messaging_plugin.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"

namespace {

namespace fs = std::filesystem;
// 200 MiB, 209,715,200 bytes; bytes processed are counted per upload in this unit.
constexpr size_t kFileSize = 200u * 1024 * 1024;

using bench_support::resetPeak;
using bench_support::statusKb;

// Shared by both benchmarks and built once in main before any runs, so the sign-in, the submitted
// form and the 200 MiB file are outside every timing.
struct Session : bench_support::Signed {
  fs::path file, headers;
  std::string submittedFormId;
  // Average seconds per upload, filled in by each benchmark and printed by main.
  double appSeconds = 0, curlSeconds = 0;
  long appPeakGrowthKb = 0;

  Session() : Signed("upload-bench") {
    // Waits sleep up to 20 ms between loop turns instead of the default 5 ms.
    poll = std::chrono::milliseconds(20);
    file = home / "survey-200mb.bin";
    {
      std::ofstream out(file, std::ios::binary);
      std::string block(1 << 20, '\0');
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
      // Writes the same 1 MiB block 200 times; since kFileSize is an exact multiple of the block
      // size the file is exactly kFileSize bytes.
      for (size_t written = 0; written < kFileSize; written += block.size()) out.write(block.data(), block.size());
    }
    engine::OutputCapture quiet;
    // No database: the sign-in then starts no pulls beside the measured uploads.
    signIn([](engine::PluginRegistry& registry, const engine::Settings& settings) {
      // signIn sets settings.dataDir before calling this, so each plugin gets the app's data
      // directory under the home.
      plugins::registerFirebaseMessagingPlugin(registry.registrarForPlugin("firebase_messaging"), settings.dataDir);
      plugins::registerFirebaseAnalyticsPlugin(registry.registrarForPlugin("firebase_analytics"), settings.dataDir);
      plugins::registerSharedPreferencesPlugin(registry.registrarForPlugin("shared_preferences"), settings.dataDir);
      plugins::registerSecureStoragePlugin(registry.registrarForPlugin("secure_storage"), settings.dataDir);
    });
    engine::Json payload = {{"form_id", "fire_door_inspection"},
                            {"answers", engine::Json::object()},
                            {"submit_time", "2026-05-04T10:11:12.000"},
                            {"latitude", nullptr},
                            {"longitude", nullptr}};
    // A submitted form is needed first: both kinds of upload attach the file to its
    // submitted_form_id.
    auto response = wait(container->apiBloc->submitFormReturnSubmissionId(payload));
    submittedFormId = engine::Json::parse(response.body)["submitted_form_id"];
    // The curl run sends the same headers, read from an owner-only file, never from the command line.
    const auto& s = *container->loginBloc->getSessionDetails();
    headers = home / "headers.txt";
    std::ofstream(headers) << "user-id: " << *s.userId() << "\nauthorization: " << *s.token()
                           << "\napp-version: " << wait(container->apiBloc->getAppVersion()) << "\n";
    // Replacing, not adding, clears any group or other bits the file was created with.
    fs::permissions(headers, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  }

  bool appUpload() {
    engine::OutputCapture quiet;
    return wait(
        container->apiBloc->uploadImageAPI(file.string(), submittedFormId, "fd_photo", std::nullopt, std::nullopt));
  }

  bool curlUpload() {
    // The URL names the same submitted form and question id as appUpload's call.
    std::string url =
        "https://" + server.host + "/upload?image=true&submitted_form_id=" + submittedFormId + "&question_id=fd_photo";
    std::string form = "photo_upload=@" + file.string() + ";type=application/octet-stream";
    std::string headerArg = "@" + headers.string();
    // -f makes HTTP errors a nonzero exit, -o /dev/null drops the response body, --cacert trusts
    // the dev server's certificate, -H @file reads the headers from the file, an empty "Expect:"
    // removes the header curl otherwise adds for large bodies, and -F sends the file as multipart.
    std::vector<const char*> argv = {
        "curl", "-sS",     "-f", "-o",         "/dev/null", "--cacert", server.caFile.c_str(), "-H", headerArg.c_str(),
        "-H",   "Expect:", "-F", form.c_str(), url.c_str(), nullptr};
    pid_t pid;
    // posix_spawnp searches PATH for curl; a failed spawn counts as a failed upload.
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts as success; a signal ending curl counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

Session* session = nullptr;

double timed(const std::function<bool()>& fn, benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  bool ok = fn();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A failure marks the benchmark with an error but the elapsed time is still returned.
  if (!ok) state.SkipWithError("the upload failed");
  return seconds;
}

void BM_UploadThroughApp(benchmark::State& state) {
  // The peak is reset before the baseline is read, so the growth is this benchmark's own: VmHWM
  // 300000 kB before and 350000 kB after gives 50000 kB, about 48.8 MB.
  resetPeak();
  const long before = statusKb("VmHWM:");
  double total = 0;
  for (auto _ : state) {
    double s = timed([] { return session->appUpload(); }, state);
    state.SetIterationTime(s);
    total += s;
  }
  // Registered with Iterations(3), so this divides the summed time by 3.
  session->appSeconds = total / static_cast<double>(state.iterations());
  session->appPeakGrowthKb = statusKb("VmHWM:") - before;
  // 3 × 209,715,200 = 629,145,600 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
  state.counters["peak_growth_MB"] = static_cast<double>(session->appPeakGrowthKb) / 1024.0;
}

void BM_UploadWithCurlCommand(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    double s = timed([] { return session->curlUpload(); }, state);
    state.SetIterationTime(s);
    total += s;
  }
  session->curlSeconds = total / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// With manual time the reported time is only what timed measured per upload.
BENCHMARK(BM_UploadThroughApp)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadWithCurlCommand)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Made after Initialize so the flags are parsed first; destroyed on return, which stops the
  // server and removes the home.
  Session s;
  session = &s;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // If either benchmark was filtered out its average stays 0 and no line is printed.
  if (s.appSeconds > 0 && s.curlSeconds > 0)
    std::printf("200 MB upload: app %.3f s, curl -F %.3f s, ratio app/curl %.2f, app peak memory growth %.1f MB\n",
                s.appSeconds, s.curlSeconds, s.appSeconds / s.curlSeconds, s.appPeakGrowthKb / 1024.0);
  session = nullptr;
  return 0;
}
