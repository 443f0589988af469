#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace plugins {

// The protected credential store on Linux: a JSON file of named entries, mode 0600, in a
// 0700 directory of the data directory, replaced atomically on every change. Values never
// appear in errors or logs.
class CredentialFile {
 public:
  static std::filesystem::path path();
  static std::optional<std::string> read(const std::string& key);
  static void write(const std::string& key, const std::string& value);
  static void erase(const std::string& key);
};

}  // namespace plugins
