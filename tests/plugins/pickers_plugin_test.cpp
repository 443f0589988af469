/*
 * Tests the file picker, image picker and path provider plugins. They take their answers from a
 * colon-separated list of file paths and a data directory, both given at registration. start
 * replaces the registry each time, so one test can run under several settings, and settle pumps
 * the loop until each future completes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "engine/channels/plugin_registry.h"
#include "packages/file_picker/file_picker.h"
#include "packages/image_picker/image_picker.h"
#include "packages/path_provider/path_provider.h"
#include "plugins/common/directories.h"
#include "plugins/file_picker/file_picker_plugin.h"
#include "plugins/image_picker/image_picker_plugin.h"
#include "plugins/path_provider/path_provider_plugin.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/platform_fakes.h"

namespace {

class PickerPluginsTest : public testing_support::LoopTest {
 protected:
  // The pickers with the scripted files `pickFiles` (the VINTREL_PICK_FILES setting) and the
  // directories on `dataDir`; they replace any registered before.
  void start(std::optional<std::string> pickFiles, std::filesystem::path dataDir = {}) {
    registry.reset();
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerFilePickerPlugin(registry->registrarForPlugin("file_picker"), pickFiles);
    plugins::registerImagePickerPlugin(registry->registrarForPlugin("image_picker"), pickFiles);
    plugins::registerPathProviderPlugin(registry->registrarForPlugin("path_provider"), dataDir);
  }
  void TearDown() override { registry.reset(); }
  template <class T>
  engine::Future<T> settle(engine::Future<T> f) {
    EXPECT_TRUE(testing_support::pumpLoopUntil(*loop, [&] { return f.isCompleted(); }));
    return f;
  }

  std::unique_ptr<engine::PluginRegistry> registry;
};

TEST_F(PickerPluginsTest, ScriptedFilesAreReturnedInOrderAndAnEmptySettingIsACancel) {
  // Two paths separated by a colon: a multiple pick returns both in order, and each name is taken
  // from the last part of its path.
  start("/tmp/a.pdf:/tmp/b.jpg");
  auto many = settle(packages::FilePicker(messenger).pickFiles(packages::FileType::any, true)).get();
  ASSERT_TRUE(many);
  ASSERT_EQ(many->files.size(), 2u);
  EXPECT_EQ(many->files[0].path, "/tmp/a.pdf");
  EXPECT_EQ(many->files[0].name, "a.pdf");
  EXPECT_EQ(many->files[1].path, "/tmp/b.jpg");

  // A single pick returns only the first scripted file.
  auto one = settle(packages::FilePicker(messenger).pickFiles(packages::FileType::any, false)).get();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->files.size(), 1u);

  auto photo = settle(packages::ImagePicker(messenger).pickImage(packages::ImageSource::camera)).get();
  // The image picker returns the first scripted path as it is, without checking that it is an
  // image.
  EXPECT_EQ(photo, "/tmp/a.pdf");

  // An empty setting is a cancel: both pickers complete with no result, not with an error.
  start("");
  EXPECT_FALSE(settle(packages::FilePicker(messenger).pickFiles(packages::FileType::any, true)).get());
  EXPECT_FALSE(settle(packages::ImagePicker(messenger).pickImage(packages::ImageSource::camera)).get());
}

TEST_F(PickerPluginsTest, ResizingOptionsAreRefused) {
  start("/tmp/a.png");
  auto f = settle(
      packages::ImagePicker(messenger).pickImage(packages::ImageSource::camera, packages::CameraDevice::rear, 640.0));
  EXPECT_NE(f.errorText().find("maxWidth"), std::string::npos);
}

TEST_F(PickerPluginsTest, TemporaryDirectoryIsThePrivateOne) {
  std::string base = (std::filesystem::temp_directory_path() / "vintrel-picker-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the buffer and creates the directory, so base then names a
  // fresh directory.
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  start(std::nullopt, base);
  auto dir = settle(packages::getTemporaryDirectory(messenger)).get();
  EXPECT_EQ(dir, plugins::unsentFilesDirectory(base).string());
  // Under the data directory, where a reboot or the temporary-file cleaner does not reach.
  EXPECT_EQ(std::filesystem::path(dir).parent_path(), std::filesystem::path(base));
  // Masking with perms::all drops the set-id and sticky bits, so only owner read, write and
  // execute may remain.
  EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  std::filesystem::remove_all(base);
}

TEST_F(PickerPluginsTest, WithoutADataDirectoryTheDirectoriesFailClearly) {
  // With an empty dataDir there is nowhere to put directories, so both lookups must fail with the
  // hint to set the data directory variable.
  start(std::nullopt);  // the settings found neither VINTREL_DATA_DIR, XDG_DATA_HOME nor HOME
  for (auto asked :
       {packages::getTemporaryDirectory(messenger), packages::getApplicationDocumentsDirectory(messenger)}) {
    const auto f = settle(asked);
    ASSERT_TRUE(f.hasError());
    EXPECT_NE(f.errorText().find("No data directory: set VINTREL_DATA_DIR"), std::string::npos) << f.errorText();
  }
}

}  // namespace
