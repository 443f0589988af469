#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace plugins {

// The protected credential store on Linux: a JSON file of named entries, mode 0600, in a
// 0700 directory of the data directory, replaced atomically on every change. Values never
// appear in errors or logs. `dataDir` is the run's data directory (engine::Settings::dataDir).
class CredentialFile {
 public:
  explicit CredentialFile(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

  std::filesystem::path path() const;
  std::optional<std::string> read(const std::string& key) const;
  void write(const std::string& key, const std::string& value) const;
  void erase(const std::string& key) const;

 private:
  std::filesystem::path dataDir_;
};

}  // namespace plugins
