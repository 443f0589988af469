#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace plugins {

// One video capture device of the machine.
struct VideoDevice {
  std::string path;    // "/dev/video0"
  std::string name;    // the driver's card name
  std::string driver;  // "uvcvideo"
};

// The capture devices among the "video*" nodes of the folder, in name order: each node is opened
// and asked for its capabilities (V4L2); nodes that cannot be opened, or that do not capture
// video (metadata nodes of the same camera), are left out.
std::vector<VideoDevice> listVideoDevices(const std::filesystem::path& devRoot = "/dev");

// Whether at least one capture device opens for this user.
bool anyVideoDeviceOpens(const std::filesystem::path& devRoot = "/dev");

}  // namespace plugins
