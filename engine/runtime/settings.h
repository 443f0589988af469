#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace engine {

// The run's settings. Every environment variable the app heeds (its VINTREL_* ones, the video
// driver, and the desktop's variables for the data directory and the display) is read once, at
// start-up, by fromEnvironment(); the value is then handed to whoever needs it (the host's plugins
// at registration, the renderer through the engine's options, the App through the shell's
// binding). Nothing reads these variables again.
//
// To add a setting: a field with its built-in default here, one line in fromLookup(), and a
// row in the README's table of settings.
struct Settings {
  // The REST server's host and optional port (VINTREL_API_HOST); empty = the production host,
  // which is the App's build setting.
  std::string apiHost{};
  // Where the plugins and the image cache keep their files: VINTREL_DATA_DIR, else
  // $XDG_DATA_HOME/vintrel, else $HOME/.local/share/vintrel. Empty when none of them is set;
  // whoever needs the directory then fails.
  std::filesystem::path dataDir{};
  // A CA certificate trusted beside the system store (VINTREL_CA_FILE); empty = none.
  std::string caFile{};
  // The host looked up to tell whether the internet is reachable (VINTREL_PROBE_HOST).
  std::string probeHost = "example.com";
  // The link the connectivity plugin reports instead of the machine's (VINTREL_CONNECTIVITY),
  // as given: the plugin refuses a value it does not know when asked.
  std::optional<std::string> connectivity{};
  // The device position ("lat,lon") the location plugin answers with (VINTREL_LOCATION), as
  // given: the plugin refuses a malformed one when asked. Unset = the location service.
  std::optional<std::string> location{};
  // The files (':'-separated) the pickers return, for scripted runs (VINTREL_PICK_FILES); set
  // but empty means the user cancelled. Unset = the desktop's chooser.
  std::optional<std::string> pickFiles{};
  // Where the app's assets are read from (VINTREL_ASSET_DIR); empty = the bundle's assets.
  std::string assetDir{};
  // The longest response body that is read (VINTREL_MAX_BODY_BYTES, a whole number above 0);
  // unset or not such a number = the HTTP client's default.
  std::optional<std::size_t> maxBodyBytes{};
  // The window system SDL draws with (SDL_VIDEODRIVER, e.g. "x11", "wayland" or "offscreen",
  // which draws in memory); empty = SDL's own choice.
  std::string videoDriver{};
  // Whether the desktop names a display to open the window on (DISPLAY or WAYLAND_DISPLAY set).
  bool displayNamed = false;

  // A variable's value; nullopt when it is unset. A variable set to "" counts as unset except
  // for VINTREL_PICK_FILES, where "" means cancel.
  using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

  // The settings of this process, from its environment.
  static Settings fromEnvironment();
  // The same rules over any source of variables (tests, launchers).
  static Settings fromLookup(const Lookup& lookup);
};

}  // namespace engine
