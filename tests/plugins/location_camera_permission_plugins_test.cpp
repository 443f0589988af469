/*
 * Tests the position setting parser, plus the camera, location and permission handler plugins
 * registered together against a temporary device directory. The location plugin answers either
 * from a forced "lat,lon" setting or, with no setting, from the system location service. The
 * permission plugin grants location and camera from the same sources the other plugins use. settle
 * pumps the loop until a future completes, so a hang shows up as a failed expectation rather than
 * a stuck test.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "engine/channels/method_channel.h"
#include "engine/channels/plugin_registry.h"
#include "packages/location/geolocator.h"
#include "packages/permission_handler/permission_handler.h"
#include "plugins/camera/camera_plugin.h"
#include "plugins/location/geoclue_position.h"
#include "plugins/location/location_plugin.h"
#include "plugins/permission_handler/permission_handler_plugin.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"
#include "tests/support/service_fixture.h"

namespace {

using testing_support::ScopedEnv;

TEST(PositionSettingTest, LatitudeCommaLongitudeWithinRange) {
  struct Case {
    std::string text;
    std::optional<std::pair<double, double>> expected;
  };
  // Latitude must lie within ±90 and longitude within ±180, both ends included. Spaces around the
  // numbers are accepted, and the text must hold exactly two numbers.
  const std::vector<Case> cases = {
      {"-33.86,151.21", std::pair{-33.86, 151.21}},
      {" 51.5 , -0.12 ", std::pair{51.5, -0.12}},
      {"90,180", std::pair{90.0, 180.0}},
      {"91,0", std::nullopt},
      {"0,181", std::nullopt},
      {"51.5", std::nullopt},
      {"north,east", std::nullopt},
      {"1,2,3", std::nullopt},
      {"", std::nullopt},
      {"nan,0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = plugins::parsePositionSetting(c.text);
    ASSERT_EQ(p.has_value(), c.expected.has_value()) << c.text;
    if (p) {
      EXPECT_DOUBLE_EQ(p->latitude, c.expected->first) << c.text;
      EXPECT_DOUBLE_EQ(p->longitude, c.expected->second) << c.text;
    }
  }
}

class DevicePluginsTest : public testing_support::LoopTest {
 protected:
  void TearDown() override { registry.reset(); }
  // The permission handler gets the same device root and location options, so its answers follow
  // the camera and location plugins' sources.
  void registerPlugins(plugins::LocationPluginOptions location, std::filesystem::path devRoot) {
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerCameraPlugin(registry->registrarForPlugin("camera"), devRoot);
    plugins::registerLocationPlugin(registry->registrarForPlugin("location"), location);
    plugins::registerPermissionHandlerPlugin(registry->registrarForPlugin("permission_handler"), {devRoot, location});
  }
  template <class T>
  engine::Future<T> settle(engine::Future<T> f) {
    EXPECT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
    return f;
  }
  // Returns the PlatformException message when the position fails with location_unavailable, or
  // "no failure" when it succeeds. Any other exception type escapes to the test.
  std::string failureOf(engine::Future<packages::Position> f) {
    f = settle(f);
    try {
      f.get();
    } catch (const engine::PlatformException& e) {
      EXPECT_EQ(e.code, "location_unavailable");
      return e.message;
    }
    return "no failure";
  }

  testing_support::TempDir dev;
  std::unique_ptr<engine::PluginRegistry> registry;
};

TEST_F(DevicePluginsTest, AForcedPositionAnswersAndGrantsTheLocation) {
  registerPlugins({"-33.86,151.21", std::chrono::milliseconds(200)}, dev.path());
  auto p = settle(packages::Geolocator::getCurrentPosition(messenger)).get();
  EXPECT_DOUBLE_EQ(p.latitude, -33.86);
  EXPECT_DOUBLE_EQ(p.longitude, 151.21);
  // A forced position carries no accuracy.
  EXPECT_FALSE(p.accuracy);
  // All three location permissions are granted once a valid forced position exists.
  for (const auto* permission : {&packages::Permission::location, &packages::Permission::locationAlways,
                                 &packages::Permission::locationWhenInUse})
    EXPECT_EQ(settle(permission->request(messenger)).get(), packages::PermissionStatus::granted) << permission->name();
}

TEST_F(DevicePluginsTest, ABadSettingOrNoLocationServiceIsAClearErrorNotAHang) {
  // An unparsable setting fails the position with the setting quoted in the message and denies
  // location; the plugin does not fall back to the location service.
  registerPlugins({"somewhere", std::chrono::milliseconds(200)}, dev.path());
  EXPECT_EQ(failureOf(packages::Geolocator::getCurrentPosition(messenger)),
            "location unavailable: VINTREL_LOCATION is not \"lat,lon\": somewhere");
  EXPECT_EQ(settle(packages::Permission::location.status(messenger)).get(), packages::PermissionStatus::denied);

  // No system bus to reach the location service on.
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dev.path() / "no-bus").string());
  // The old plugins are removed before new ones register on the same channels.
  registry.reset();
  // nullopt means no forced position, so the plugin has to reach the service, and it must fail
  // with the location-unavailable prefix.
  registerPlugins({std::nullopt, std::chrono::milliseconds(300)}, dev.path());
  std::string failure = failureOf(packages::Geolocator::getCurrentPosition(messenger));
  EXPECT_EQ(failure.rfind("location unavailable: ", 0), 0u) << failure;
  EXPECT_FALSE(settle(packages::Geolocator::isLocationServiceEnabled(messenger)).get());
  EXPECT_EQ(settle(packages::Permission::locationWhenInUse.request(messenger)).get(),
            packages::PermissionStatus::denied);
}

TEST_F(DevicePluginsTest, OnlyVideoCaptureNodesAreListedAndGrantTheCamera) {
  // Nodes that are not video devices (here plain files) are neither listed nor granted.
  std::ofstream(dev.path() / "video0") << "not a device";
  std::ofstream(dev.path() / "null") << "";
  registerPlugins({"0,0", std::chrono::milliseconds(200)}, dev.path());
  // availableCameras is called on the raw channel, and it answers an empty JSON array when no node
  // qualifies.
  auto list = settle(engine::MethodChannel("plugins.vintrel/camera", messenger).invokeMethod("availableCameras")).get();
  EXPECT_EQ(list, engine::Json::array());
  EXPECT_EQ(settle(packages::Permission::camera.request(messenger)).get(), packages::PermissionStatus::denied);
  auto unknown = settle(
      engine::MethodChannel("plugins.vintrel/permissions", messenger).invokeMethod("request", {{"permission", "sms"}}));
  EXPECT_THROW(unknown.get(), engine::PlatformException);

  // The machine's own devices: whatever is there, each entry names its node.
  registry.reset();
  registerPlugins({"0,0", std::chrono::milliseconds(200)}, "/dev");
  auto real = settle(engine::MethodChannel("plugins.vintrel/camera", messenger).invokeMethod("availableCameras")).get();
  ASSERT_TRUE(real.is_array());
  // Each listed camera's path must start with /dev/video; rfind from position 0 works as a prefix
  // test.
  for (const auto& d : real) EXPECT_EQ(d.at("path").get<std::string>().rfind("/dev/video", 0), 0u);
  auto camera = settle(packages::Permission::camera.status(messenger)).get();
  // The camera is granted exactly when at least one camera is listed, whatever devices the machine
  // has.
  EXPECT_EQ(camera == packages::PermissionStatus::granted, !real.empty());
}

}  // namespace
