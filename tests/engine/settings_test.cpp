/*
 * Tests Settings::fromLookup through a map-backed lookup instead of the real environment. It
 * checks how the data directory falls back, that unset and empty variables give the defaults,
 * where each variable lands and how the body size is parsed, and that a display counts as named
 * when either window-system variable is set.
 */
#include "engine/runtime/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using engine::Settings;
using Vars = std::map<std::string, std::string>;

Settings from(const Vars& vars) {
  // An absent name gives nullopt and a present one gives its text, even if empty, so unset and
  // set-but-empty can be told apart.
  return Settings::fromLookup([&vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  });
}

// The explicit setting wins. An empty one falls back to XDG_DATA_HOME with the application's
// directory appended; an empty XDG_DATA_HOME falls back to HOME plus .local/share; with nothing
// set the path is empty.
TEST(Settings, DataDirectoryFallsBackFromTheSettingToXdgToHome) {
  struct Case {
    Vars vars;
    std::string dataDir;
  } cases[] = {
      {{{"VINTREL_DATA_DIR", "/d"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/d"},
      {{{"VINTREL_DATA_DIR", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/vintrel"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/vintrel"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(from(c.vars).dataDir.string(), c.dataDir);
}

TEST(Settings, UnsetOrEmptyVariablesGiveTheBuiltInDefaults) {
  // Runs once with nothing set and once with every variable empty. Both must give the same
  // defaults, so empty counts as unset for these fields; probeHost has a non-empty default.
  for (const Vars& vars : {Vars{}, Vars{{"VINTREL_API_HOST", ""},
                                        {"VINTREL_CA_FILE", ""},
                                        {"VINTREL_PROBE_HOST", ""},
                                        {"VINTREL_CONNECTIVITY", ""},
                                        {"VINTREL_LOCATION", ""},
                                        {"VINTREL_ASSET_DIR", ""},
                                        {"SDL_VIDEODRIVER", ""}}}) {
    const Settings s = from(vars);
    EXPECT_EQ(s.apiHost, "");
    EXPECT_EQ(s.caFile, "");
    EXPECT_EQ(s.probeHost, "example.com");
    EXPECT_EQ(s.connectivity, std::nullopt);
    EXPECT_EQ(s.location, std::nullopt);
    EXPECT_EQ(s.pickFiles, std::nullopt);
    EXPECT_EQ(s.assetDir, "");
    EXPECT_EQ(s.videoDriver, "");
  }
}

TEST(Settings, EachVariableLandsInItsField) {
  const Settings s = from({{"VINTREL_API_HOST", "127.0.0.1:8443"},
                           {"VINTREL_CA_FILE", "/ca.pem"},
                           {"VINTREL_PROBE_HOST", "localhost"},
                           {"VINTREL_CONNECTIVITY", "ethernet"},  // kept as given; the plugin refuses it
                           {"VINTREL_LOCATION", "-33.86,151.21"},
                           {"VINTREL_PICK_FILES", ""},  // empty: the user cancels
                           {"VINTREL_ASSET_DIR", "/a"},
                           {"VINTREL_MAX_BODY_BYTES", "1024"},
                           {"SDL_VIDEODRIVER", "offscreen"}});
  EXPECT_EQ(s.apiHost, "127.0.0.1:8443");
  EXPECT_EQ(s.caFile, "/ca.pem");
  EXPECT_EQ(s.probeHost, "localhost");
  EXPECT_EQ(s.connectivity, "ethernet");
  EXPECT_EQ(s.location, "-33.86,151.21");
  // Unlike the other fields, an empty pick-files value is kept as an empty string rather than
  // nullopt.
  EXPECT_EQ(s.pickFiles, "");
  EXPECT_EQ(s.assetDir, "/a");
  EXPECT_EQ(s.maxBodyBytes, 1024u);
  EXPECT_EQ(s.videoDriver, "offscreen");
  // Zero, a negative value, a leading space, a unit suffix, an empty string and a number too large
  // for 64 bits each leave maxBodyBytes unset.
  for (const char* bad : {"0", "-5", " 9", "12k", "", "99999999999999999999999"})
    EXPECT_EQ(from({{"VINTREL_MAX_BODY_BYTES", bad}}).maxBodyBytes, std::nullopt) << bad;
}

TEST(Settings, ADisplayIsNamedByEitherWindowSystemsVariable) {
  struct Case {
    Vars vars;
    bool named;
  } cases[] = {
      {{}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
  };
  // A display is named when either variable is non-empty; empty values count as absent. The map
  // size labels the failing case.
  for (const auto& c : cases) EXPECT_EQ(from(c.vars).displayNamed, c.named) << c.vars.size();
}

}  // namespace
