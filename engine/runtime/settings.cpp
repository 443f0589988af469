/*
 * Turns a source of variable values into one Settings value. fromEnvironment wraps getenv in a
 * lookup and hands it to fromLookup, which holds every rule, so a test or launcher that passes its
 * own lookup gets exactly the same treatment.
 */
#include "engine/runtime/settings.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace engine {

Settings Settings::fromEnvironment() {
  return fromLookup([](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

Settings Settings::fromLookup(const Lookup& lookup) {
  // Unset and empty are the same for every variable but the pickers' list.
  auto nonEmpty = [&lookup](const char* name) -> std::optional<std::string> {
    auto value = lookup(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };
  Settings s;
  if (auto host = nonEmpty("VINTREL_API_HOST")) s.apiHost = *host;
  // The first non-empty source wins; when none is set, dataDir keeps its empty default.
  if (auto dir = nonEmpty("VINTREL_DATA_DIR")) {
    s.dataDir = *dir;
  } else if (auto xdg = nonEmpty("XDG_DATA_HOME")) {
    s.dataDir = std::filesystem::path(*xdg) / "vintrel";
  } else if (auto home = nonEmpty("HOME")) {
    s.dataDir = std::filesystem::path(*home) / ".local" / "share" / "vintrel";
  }
  if (auto ca = nonEmpty("VINTREL_CA_FILE")) s.caFile = *ca;
  if (auto probe = nonEmpty("VINTREL_PROBE_HOST")) s.probeHost = *probe;
  s.connectivity = nonEmpty("VINTREL_CONNECTIVITY");
  s.location = nonEmpty("VINTREL_LOCATION");
  // Read without nonEmpty so that a value set to "" survives, as the pickers' cancel.
  s.pickFiles = lookup("VINTREL_PICK_FILES");
  if (auto assets = nonEmpty("VINTREL_ASSET_DIR")) s.assetDir = *assets;
  if (auto bytes = nonEmpty("VINTREL_MAX_BODY_BYTES")) {
    std::size_t n = 0;
    const char* end = bytes->data() + bytes->size();
    // The whole text must parse and be above 0: "12k" stops at 'k', "0" is refused, and a number
    // too large for size_t reports an error; each keeps the default.
    const auto [stop, error] = std::from_chars(bytes->data(), end, n);
    if (error == std::errc() && stop == end && n > 0) s.maxBodyBytes = n;
  }
  if (auto driver = nonEmpty("SDL_VIDEODRIVER")) s.videoDriver = *driver;
  // Either variable counts, once it is set and non-empty.
  s.displayNamed = nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
  return s;
}

}  // namespace engine
