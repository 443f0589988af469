#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The files of unsent forms (photo, file and signature copies) are the inspector's work: each is
// readable and writable by its owner only (0600) from the moment it is made, whatever the original
// allowed and whatever the process's file mode mask lets through. Both run on a worker thread and
// throw std::runtime_error when the file cannot be made.

// Writes the bytes to `path`, replacing what it held.
void writePrivateFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Copies `source` byte for byte to `target`, which must not exist yet; a copy that fails half-way
// is removed.
void copyToPrivateFile(const std::string& source, const std::string& target);

}  // namespace app
