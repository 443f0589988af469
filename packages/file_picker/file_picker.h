#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "packages/file_picker/channel.h"

namespace packages {

enum class FileType { any };

struct PlatformFile {
  std::string path;
  std::string name;
  std::optional<int64_t> size;
};

struct FilePickerResult {
  std::vector<PlatformFile> files;
};

// The platform's file picker: files are given by path, their contents never cross the channel.
class FilePicker {
 public:
  static constexpr const char* kChannel = kFilePickerChannel;

  explicit FilePicker(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  // Nothing when the user cancelled.
  engine::Future<std::optional<FilePickerResult>> pickFiles(FileType type = FileType::any, bool allowMultiple = false,
                                                            bool allowCompression = true) const;

 private:
  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
