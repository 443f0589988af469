/*
 * Works out the machine's link from its interface folders. Each interface that is up, apart from
 * loopback, counts as mobile when it looks like WWAN and is not wireless, and as Wi-Fi otherwise.
 * Wi-Fi is reported before mobile, and mobile before none.
 */
#include "plugins/connectivity/link_state.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace plugins {
namespace {

namespace fs = std::filesystem;

std::string firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // A missing file leaves the stream failed and the line empty, which matches none of the states
  // checked below.
  std::getline(in, line);
  return line;
}

bool isUp(const fs::path& iface) {
  const std::string operstate = firstLine(iface / "operstate");
  if (operstate == "up") return true;
  // Point-to-point and some virtual links never report "up"; their carrier tells.
  return operstate == "unknown" && firstLine(iface / "carrier") == "1";
}

bool isWireless(const fs::path& iface) {
  std::error_code ec;
  // Either marker is enough; with ec, a lookup error reads as absent instead of throwing.
  return fs::exists(iface / "wireless", ec) || fs::exists(iface / "phy80211", ec);
}

bool isWwan(const fs::path& iface) {
  // A name starting with "wwan" decides at once; otherwise a DEVTYPE=wwan line in the uevent file
  // does.
  if (iface.filename().string().rfind("wwan", 0) == 0) return true;
  std::ifstream uevent(iface / "uevent");
  std::string line;
  while (std::getline(uevent, line))
    if (line == "DEVTYPE=wwan") return true;
  return false;
}

}  // namespace

std::string readLinkState(const fs::path& netRoot) {
  bool wifi = false;
  bool mobile = false;
  std::error_code ec;
  // An unreadable netRoot ends the loop before any entry and gives "none"; a failing increment
  // ends it with what was found so far.
  for (fs::directory_iterator it(netRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path iface = it->path();
    if (iface.filename() == "lo" || !isUp(iface)) continue;
    if (isWwan(iface) && !isWireless(iface))
      mobile = true;
    else
      wifi = true;
  }
  if (wifi) return kLinkWifi;
  if (mobile) return kLinkMobile;
  return kLinkNone;
}

std::optional<std::string> forcedLinkState(const std::optional<std::string>& forced) {
  // An unset or empty setting means there is no override, and the machine's own interfaces are
  // read.
  if (!forced || forced->empty()) return std::nullopt;
  if (*forced == kLinkWifi || *forced == kLinkMobile || *forced == kLinkNone) return forced;
  throw std::invalid_argument("VINTREL_CONNECTIVITY must be wifi, mobile or none");
}

}  // namespace plugins
