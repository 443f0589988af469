/*
 * Asks the native file picker over a method channel and turns its answer into paths, names and
 * optional sizes. The request always asks for any type, with withData false, so file contents are
 * not requested. A null answer means the user cancelled, and an answer that is not an array fails.
 */
#include "packages/file_picker/file_picker.h"

#include <stdexcept>

#include "engine/channels/method_channel.h"

namespace packages {

engine::Future<std::optional<FilePickerResult>> FilePicker::pickFiles(FileType, bool allowMultiple,
                                                                      bool allowCompression) const {
  engine::Json args = {
      {"type", "any"}, {"allowMultiple", allowMultiple}, {"allowCompression", allowCompression}, {"withData", false}};
  engine::Json answer =
      co_await engine::MethodChannel(kChannel, *messenger_).invokeMethod("pickFiles", std::move(args));
  if (answer.is_null()) co_return std::nullopt;
  if (!answer.is_array()) throw std::runtime_error("The file picker answered " + answer.dump());
  FilePickerResult result;
  for (const auto& file : answer) {
    PlatformFile entry;
    // "path" is required (at() throws without it); a missing name becomes empty, and a size is
    // kept only when it is an integer.
    entry.path = file.at("path").get<std::string>();
    entry.name = file.value("name", std::string());
    if (file.contains("size") && file["size"].is_number_integer()) entry.size = file["size"].get<int64_t>();
    result.files.push_back(std::move(entry));
  }
  co_return result;
}

}  // namespace packages
