/*
 * Finds the machine's video capture devices: videoNodes gathers the "video*" entries of a folder
 * in sorted order, probe opens each one and asks V4L2 for its capabilities, and listVideoDevices
 * keeps only the nodes that capture video, with their path, card name and driver.
 */
#include "plugins/camera/video_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace plugins {
namespace fs = std::filesystem;

namespace {

std::optional<VideoDevice> probe(const fs::path& node) {
  int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  v4l2_capability cap{};
  int rc;
  do {
    // The query is retried only while a signal interrupts it (EINTR); any other failure drops the
    // node.
    rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
  } while (rc < 0 && errno == EINTR);
  ::close(fd);
  if (rc < 0) return std::nullopt;
  // When device_caps is filled, it describes this node alone, whereas capabilities covers the
  // whole device; without it, a camera's metadata node would pass as a capture node.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) return std::nullopt;
  // The V4L2 name fields are fixed-size arrays that need not end in a NUL, so strnlen keeps the
  // copy inside the array.
  auto text = [](const __u8* s, size_t n) {
    const char* c = reinterpret_cast<const char*>(s);
    return std::string(c, strnlen(c, n));
  };
  return VideoDevice{node.string(), text(cap.card, sizeof cap.card), text(cap.driver, sizeof cap.driver)};
}

std::vector<fs::path> videoNodes(const fs::path& devRoot) {
  std::vector<fs::path> nodes;
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields no entries, so the listing is empty rather
  // than an exception.
  for (const auto& entry : fs::directory_iterator(devRoot, ec))
    if (entry.path().filename().string().rfind("video", 0) == 0) nodes.push_back(entry.path());
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

}  // namespace

std::vector<VideoDevice> listVideoDevices(const fs::path& devRoot) {
  std::vector<VideoDevice> devices;
  for (const auto& node : videoNodes(devRoot))
    if (auto d = probe(node)) devices.push_back(std::move(*d));
  return devices;
}

bool anyVideoDeviceOpens(const fs::path& devRoot) { return !listVideoDevices(devRoot).empty(); }

}  // namespace plugins
