/*
 * Declares the picker's one call and its source and camera-facing enums. The picker keeps only a
 * pointer to the engine's messenger, so the messenger must outlive the picker and every pickImage
 * call it starts. Only the source is required. Without more arguments the call asks for the rear
 * camera and sets no size or quality limit.
 */
#pragma once
#include <optional>
#include <string>

#include "engine/channels/binary_messenger.h"
#include "engine/runtime/future.h"
#include "packages/image_picker/channel.h"

namespace packages {

enum class ImageSource { camera, gallery };
enum class CameraDevice { rear, front };

// The platform's image picker. The photo comes back as a file path; nothing when the user cancelled.
class ImagePicker {
 public:
  static constexpr const char* kChannel = kImagePickerChannel;

  explicit ImagePicker(engine::BinaryMessenger& messenger) : messenger_(&messenger) {}

  engine::Future<std::optional<std::string>> pickImage(ImageSource source,
                                                       CameraDevice preferredCameraDevice = CameraDevice::rear,
                                                       std::optional<double> maxWidth = std::nullopt,
                                                       std::optional<double> maxHeight = std::nullopt,
                                                       std::optional<int> imageQuality = std::nullopt) const;

 private:
  engine::BinaryMessenger* messenger_;
};

}  // namespace packages
