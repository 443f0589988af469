#include "app/BLoCs/unnamed_files_sweep.h"

#include <filesystem>
#include <set>

#include "app/BLoCs/app_bloc.h"
#include "app/BLoCs/submission_bloc.h"
#include "app/BLoCs/submission_reconcile.h"
#include "app/developerTools/simple_console_debugging.h"
#include "engine/runtime/worker.h"
#include "packages/path_provider/path_provider.h"

namespace app {

using reconcile::optionalText;

Future<void> removeCopies(std::vector<std::string> paths, std::string unsentFilesDirectory) {
  // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  auto removing = engine::runInWorker([paths, unsentFilesDirectory] {
    const auto folder = std::filesystem::path(unsentFilesDirectory).lexically_normal();
    for (const auto& p : paths) {
      const auto file = std::filesystem::path(p).lexically_normal();
      if (folder.empty() || file.parent_path() != folder) continue;
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  });
  co_await removing;
}

Future<std::set<std::string>> SubmissionBloc::namedFiles() {
  const auto alive = lifetime();
  auto reading = PendingSubmissionData::getPendingSubmissions(database());
  const auto rows = co_await reading;
  std::set<std::string> named;
  if (!alive) co_return named;
  // A plain lambda inside the coroutine, not a coroutine: clang-tidy 16 flags its parameters.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
  const auto name = [&named](const std::string& path) {
    named.insert(std::filesystem::path(path).lexically_normal().string());
  };
  for (const auto& row : rows) {
    if (!row.imagesToUpload || !row.imagesToUpload->is_object()) continue;
    for (const auto& entry : *row.imagesToUpload)
      if (auto path = entry.is_object() ? optionalText(entry, "path") : std::nullopt) name(*path);
  }
  for (const auto& upload : *appBloc_.uploadsBloc->getDocuments()) name(upload.file);
  co_return named;
}

Future<void> SubmissionBloc::removeSentCopies(std::vector<std::string> paths, std::string unsentFilesDirectory) {
  const auto alive = lifetime();
  try {
    // A copy that a row still queued names (rows written before each signature had a file of its
    // own can share one) goes with that row, not with this one.
    auto naming = namedFiles();
    const std::set<std::string> named = co_await naming;
    if (!alive) co_return;
    std::vector<std::string> unnamed;
    for (auto& path : paths)
      if (!named.count(std::filesystem::path(path).lexically_normal().string())) unnamed.push_back(std::move(path));
    if (unnamed.empty()) co_return;
    auto removal = removeCopies(std::move(unnamed), std::move(unsentFilesDirectory));
    co_await removal;
  } catch (const std::exception& e) {
    // Kept for the sweep; nothing is lost by leaving a file.
    simpleConsoleDebugging("Files of a sent form kept", currentTrace(), e.what());
  }
}

Future<void> SubmissionBloc::removeUnnamedFiles() {
  const auto alive = lifetime();
  try {
    const std::string folder = co_await packages::getTemporaryDirectory(appBloc_.messenger());
    if (!alive) co_return;
    // Listed before the names are read, and only files last written before the listing began: a
    // copy that is being made, or was made since, is about to be named and is left alone.
    // clang-tidy 16 takes the closure's implicit copy constructor for a coroutine parameter.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters)
    auto listing = engine::runInWorker([folder] {
      const auto started = std::filesystem::file_time_type::clock::now();
      std::vector<std::string> files;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind, time;
        if (!it->is_regular_file(kind)) continue;
        const auto written = it->last_write_time(time);
        if (!time && written < started) files.push_back(it->path().lexically_normal().string());
      }
      return files;
    });
    std::vector<std::string> files = co_await listing;
    if (!alive || files.empty()) co_return;
    auto naming = namedFiles();
    const std::set<std::string> named = co_await naming;
    if (!alive) co_return;
    std::vector<std::string> unnamed;
    for (auto& file : files)
      if (!named.count(file)) unnamed.push_back(std::move(file));
    if (unnamed.empty()) co_return;
    simpleConsoleDebugging("Files of unsent forms removed", currentTrace(), std::to_string(unnamed.size()));
    auto removal = removeCopies(std::move(unnamed), folder);
    co_await removal;
  } catch (const std::exception& e) {
    // Kept for the next chance; nothing is lost by leaving a file.
    simpleConsoleDebugging("Files of unsent forms kept", currentTrace(), e.what());
  }
}

}  // namespace app
