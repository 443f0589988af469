#pragma once
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace plugins {

// Where every plugin keeps its files: the run's data directory (engine::Settings::dataDir), which
// the plugins are given at registration. Created on first use, readable by its owner only (0700);
// fails when the settings named none.
std::filesystem::path dataDirectory(const std::filesystem::path& dataDir);
// The private (0700) folder of the files of forms not yet sent (photo, file and signature
// copies), under the data directory so it survives restarts; created on first use.
std::filesystem::path unsentFilesDirectory(const std::filesystem::path& dataDir);
// Creates the directory (and parents) and restricts it to its owner.
void ensurePrivateDirectory(const std::filesystem::path& dir);
// Creates the file when it is missing and restricts it to its owner (0600), for files that others
// (SQLite, an appending stream) then open by name.
void ensurePrivateFile(const std::filesystem::path& file);
// Writes the file through a temporary file and a rename, so a crash never leaves half a file. The
// file is readable by its owner only (0600): everything under the data directory is private.
void writeFileAtomically(const std::filesystem::path& file, const std::string& contents);
// The same, with the contents written by `write` straight into the file: a large text is never
// built in memory first.
void writeFileAtomically(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write);

}  // namespace plugins
