/*
 * Tests how the connectivity plugin reads interface state from a directory laid out like the
 * kernel's network-class tree, and how it answers checks and change streams over the messenger.
 * NetTree builds a private temporary tree for each test. readLinkState maps that tree to a link
 * kind through parameterized cases. ConnectivityPluginTest registers the plugin against the tree
 * with a poll interval and an optional forced setting. The tests then edit operstate files while
 * pumping the loop, so the plugin's polls see each change.
 */
#include "plugins/connectivity/connectivity_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/channels/plugin_registry.h"
#include "packages/connectivity/connectivity.h"
#include "plugins/connectivity/link_state.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"

namespace {

namespace fs = std::filesystem;
using packages::ConnectivityResult;

// A stand-in for /sys/class/net.
class NetTree {
 public:
  // The directory name joins the process id with a per-process counter, so two trees in one run,
  // or two runs at once, do not share a directory. remove_all first clears anything left over
  // under that name.
  NetTree()
      : root_(fs::temp_directory_path() / ("net-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~NetTree() { fs::remove_all(root_); }

  // kind: "wireless", "wwan", "ethernet" or "loopback"; state: the operstate text.
  void add(const std::string& name, const std::string& kind, const std::string& state,
           const std::string& carrier = "") {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    write(dir / "operstate", state);
    // An empty carrier writes no carrier file at all, which is not the same as a carrier of "0".
    if (!carrier.empty()) write(dir / "carrier", carrier);
    // A wireless interface is marked by a wireless subdirectory and a wwan one by a DEVTYPE line
    // in uevent. Every other kind gets only INTERFACE, so "ethernet" and "loopback" differ here
    // only by name and state.
    if (kind == "wireless") fs::create_directories(dir / "wireless");
    write(dir / "uevent", kind == "wwan" ? "DEVTYPE=wwan\nINTERFACE=" + name : "INTERFACE=" + name);
  }
  void setState(const std::string& name, const std::string& state) { write(root_ / name / "operstate", state); }
  const fs::path& root() const { return root_; }

 private:
  // Each write truncates the file and appends a newline, so setState replaces the old state
  // instead of adding to it.
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }
  // Shared by every NetTree in the process. Being inline, it needs no separate definition.
  static inline int counter_ = 0;
  fs::path root_;
};

struct LinkCase {
  const char* name;
  std::vector<std::array<std::string, 4>> interfaces;  // name, kind, operstate, carrier
  const char* expected;
};

class LinkStateTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkStateTest, MapsTheMachinesInterfacesToALinkKind) {
  NetTree tree;
  for (const auto& i : GetParam().interfaces) tree.add(i[0], i[1], i[2], i[3]);
  EXPECT_EQ(plugins::readLinkState(tree.root()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkStateTest,
    ::testing::Values(
        LinkCase{"nothing", {}, "none"}, LinkCase{"loopbackOnly", {{"lo", "loopback", "unknown", "1"}}, "none"},
        LinkCase{"wirelessUp", {{"lo", "loopback", "unknown", "1"}, {"wlp2s0", "wireless", "up", ""}}, "wifi"},
        LinkCase{"wirelessDown", {{"wlp2s0", "wireless", "down", ""}}, "none"},
        LinkCase{"wwanUp", {{"wwan0", "wwan", "up", ""}}, "mobile"},
        LinkCase{"wwanByDevtype", {{"usb0", "wwan", "up", ""}}, "mobile"},
        LinkCase{"wiredCountsAsWifi", {{"enp3s0", "ethernet", "up", ""}}, "wifi"},
        LinkCase{"tunnelWithCarrier", {{"tun0", "ethernet", "unknown", "1"}}, "wifi"},
        LinkCase{"unknownWithoutCarrier", {{"dummy0", "ethernet", "unknown", "0"}}, "none"},
        LinkCase{"wifiWinsOverMobile", {{"wwan0", "wwan", "up", ""}, {"wlan0", "wireless", "up", ""}}, "wifi"}),
    [](const auto& info) { return std::string(info.param.name); });

class ConnectivityPluginTest : public testing_support::LoopTest {
 protected:
  // The registry is dropped here, before the fixture's members, including the tree, are destroyed.
  void TearDown() override { registry.reset(); }
  // A plugin forced to `forced` by its setting (nullopt: the machine's link); it replaces any earlier one.
  void start(std::optional<std::string> forced = std::nullopt,
             std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    // The old registry goes before the new one is made, so only one plugin answers on the channel.
    registry.reset();
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerConnectivityPlugin(registry->registrarForPlugin("connectivity"),
                                        {tree.root(), poll, std::move(forced)});
  }
  ConnectivityResult check() {
    // Each check builds a fresh client and pumps the loop until the reply arrives; a reply that
    // never arrives fails the expectation.
    auto f = packages::Connectivity(messenger).checkConnectivity();
    EXPECT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
    return f.get();
  }

  NetTree tree;
  std::unique_ptr<engine::PluginRegistry> registry;
};

TEST_F(ConnectivityPluginTest, CheckAnswersTheMachinesLinkUnlessTheSettingForcesOne) {
  tree.add("wwan0", "wwan", "up");
  start();
  EXPECT_EQ(check(), ConnectivityResult::mobile);
  // "none" is an accepted forced value, and while it is set the machine's wwan0 is ignored.
  start("none");
  EXPECT_EQ(check(), ConnectivityResult::none);
  // "ethernet" is not an accepted forced value, so the check completes with an error that names
  // the three allowed ones.
  start("ethernet");
  auto f = packages::Connectivity(messenger).checkConnectivity();
  ASSERT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
  EXPECT_NE(f.errorText().find("VINTREL_CONNECTIVITY must be wifi, mobile or none"), std::string::npos);
}

TEST_F(ConnectivityPluginTest, ChangeStreamSendsTheCurrentLinkThenEachChangeOnceAndStopsWatchingOnCancel) {
  tree.add("wlan0", "wireless", "up");
  start();
  std::vector<ConnectivityResult> seen;
  auto sub = packages::Connectivity(messenger).onConnectivityChanged().listen(
      [&](const ConnectivityResult& r) { seen.push_back(r); });
  // The link as it is comes first, once: several looks at an unchanged link add nothing.
  ASSERT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return seen.size() == 1; }));
  // Pumping for 60 ms with a 10 ms poll gives the plugin several looks at the unchanged link, and
  // none of them may add to seen.
  testing_support::pumpLoopUntil(
      *loop, [] { return false; }, std::chrono::milliseconds(60));
  EXPECT_EQ(seen, std::vector{ConnectivityResult::wifi});
  tree.setState("wlan0", "down");
  ASSERT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return seen.size() == 2; }));
  // With wlan0 down, the newly added wwan0 is the only link, so the next change reported is
  // mobile.
  tree.add("wwan0", "wwan", "up");
  ASSERT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector{ConnectivityResult::wifi, ConnectivityResult::none, ConnectivityResult::mobile}));

  // After cancel the plugin stops watching, so wwan0 going down during the next 60 ms leaves seen
  // at three.
  sub.cancel();
  tree.setState("wwan0", "down");
  testing_support::pumpLoopUntil(
      *loop, [] { return false; }, std::chrono::milliseconds(60));
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(ConnectivityPluginTest, ANewListenerHearsTheCurrentLinkAtOnce) {
  struct Case {
    std::optional<std::string> forced;
    ConnectivityResult expected;
  };
  tree.add("wwan0", "wwan", "up");
  for (const auto& c : {Case{std::nullopt, ConnectivityResult::mobile}, Case{"none", ConnectivityResult::none},
                        Case{"wifi", ConnectivityResult::wifi}}) {
    // With a one-minute poll, only the first reading can reach the listener. Each case therefore
    // shows the value sent when listening starts, not one found by a later poll.
    start(c.forced, std::chrono::milliseconds(60'000));  // no second look during the test
    std::vector<ConnectivityResult> seen;
    auto sub = packages::Connectivity(messenger).onConnectivityChanged().listen(
        [&](const ConnectivityResult& r) { seen.push_back(r); });
    ASSERT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return !seen.empty(); })) << c.forced.value_or("machine");
    EXPECT_EQ(seen, std::vector{c.expected}) << c.forced.value_or("machine");
    sub.cancel();
  }
}

}  // namespace
