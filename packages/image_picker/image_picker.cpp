/*
 * Asks the native image picker over its method channel and turns the reply into an optional file
 * path. A null reply means the user cancelled, and a string is the picked file's path. Any other
 * reply is raised as an error.
 */
#include "packages/image_picker/image_picker.h"

#include <stdexcept>

#include "engine/channels/method_channel.h"

namespace packages {

engine::Future<std::optional<std::string>> ImagePicker::pickImage(ImageSource source,
                                                                  CameraDevice preferredCameraDevice,
                                                                  std::optional<double> maxWidth,
                                                                  std::optional<double> maxHeight,
                                                                  std::optional<int> imageQuality) const {
  // An unset limit goes to the plugin as JSON null, so every key is always present. The enums
  // travel as their lower-case names.
  engine::Json args = {{"source", source == ImageSource::camera ? "camera" : "gallery"},
                       {"cameraDevice", preferredCameraDevice == CameraDevice::rear ? "rear" : "front"},
                       {"maxWidth", maxWidth ? engine::Json(*maxWidth) : engine::Json(nullptr)},
                       {"maxHeight", maxHeight ? engine::Json(*maxHeight) : engine::Json(nullptr)},
                       {"imageQuality", imageQuality ? engine::Json(*imageQuality) : engine::Json(nullptr)}};
  engine::Json answer =
      co_await engine::MethodChannel(kChannel, *messenger_).invokeMethod("pickImage", std::move(args));
  if (answer.is_null()) co_return std::nullopt;
  // The message carries the reply's JSON dump, for example "The image picker answered 42".
  if (!answer.is_string()) throw std::runtime_error("The image picker answered " + answer.dump());
  co_return answer.get<std::string>();
}

}  // namespace packages
