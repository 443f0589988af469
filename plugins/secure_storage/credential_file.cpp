/*
 * Keeps named text entries in one JSON file. Every read, write and erase takes a process-wide
 * mutex and loads the whole file. Write and erase then save it back whole through the atomic
 * writer.
 */
#include "plugins/secure_storage/credential_file.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "engine/runtime/json.h"
#include "plugins/common/directories.h"

namespace plugins {
namespace {

namespace fs = std::filesystem;
using engine::Json;

// One mutex for every CredentialFile in the process, so two instances cannot interleave a load and
// a save.
std::mutex& fileMutex() {
  static std::mutex m;
  return m;
}

Json load(const fs::path& file) {
  std::ifstream in(file);
  // A file that cannot be opened, such as one not yet written, counts as an empty store; text that
  // is not a JSON object throws, so no write replaces it.
  if (!in) return Json::object();
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Json stored = engine::tryParseJson(text);
  if (!stored.is_object()) throw std::runtime_error("The credential store is unreadable");
  return stored;
}

void save(const fs::path& file, const Json& entries) {
  ensurePrivateDirectory(file.parent_path());
  writeFileAtomically(file, entries.dump());
}

}  // namespace

fs::path CredentialFile::path() const { return dataDirectory(dataDir_) / "credentials" / "credentials.json"; }

std::optional<std::string> CredentialFile::read(const std::string& key) const {
  std::lock_guard lock(fileMutex());
  Json entries = load(path());
  auto it = entries.find(key);
  if (it == entries.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void CredentialFile::write(const std::string& key, const std::string& value) const {
  std::lock_guard lock(fileMutex());
  const auto file = path();
  Json entries = load(file);
  entries[key] = value;
  save(file, entries);
}

void CredentialFile::erase(const std::string& key) const {
  std::lock_guard lock(fileMutex());
  const auto file = path();
  Json entries = load(file);
  // A missing key saves nothing, so erasing from a store with no file creates none.
  if (!entries.contains(key)) return;
  entries.erase(key);
  save(file, entries);
}

}  // namespace plugins
