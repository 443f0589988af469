/*
 * Tests the shared-preferences and secure-storage plugins on real files in a temporary directory.
 * Each test drives the plugins through their package APIs over the messenger and runs the
 * fake-clock loop until every future completes. Preferences must land in one JSON file that a
 * freshly registered plugin reads back. Credentials must land in an owner-only file inside an
 * owner-only directory. A corrupt credential file must fail without echoing its contents.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "engine/channels/binary_messenger.h"
#include "packages/secure_storage/secure_storage.h"
#include "packages/shared_preferences/shared_preferences.h"
#include "plugins/secure_storage/credential_file.h"
#include "plugins/secure_storage/secure_storage_plugin.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

class StoragePluginsTest : public testing_support::LoopTest {
 protected:
  void SetUp() override { registerPlugins(); }
  // Called again in the middle of a test to stand for a new process: a new registry whose two
  // plugins point at the same directory, so it sees what the last registry wrote.
  void registerPlugins() {
    registry = std::make_unique<engine::PluginRegistry>(messenger);
    plugins::registerSharedPreferencesPlugin(registry->registrarForPlugin("shared_preferences"), dir.path());
    plugins::registerSecureStoragePlugin(registry->registrarForPlugin("secure_storage"), dir.path());
  }
  template <class T>
  T await(const engine::Future<T>& f) {
    // Replies arrive through the loop, so the loop drains before the future is checked.
    loop->runUntilIdle();
    EXPECT_TRUE(f.isCompleted());
    return f.get();
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps only the permission bits (mask 0777), so a file compares as 0600 whatever its type bits
  // are.
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  TempDir dir;
  std::unique_ptr<engine::PluginRegistry> registry;
};

TEST_F(StoragePluginsTest, PreferencesPersistInOneJsonFileAndSurviveARestart) {
  auto prefs = await(packages::SharedPreferences::getInstance(messenger));
  EXPECT_TRUE(prefs->getKeys().empty());
  EXPECT_TRUE(await(prefs->setString("@forms", "[1,2]")));
  EXPECT_TRUE(await(prefs->setStringList("@LOGINDATA", {"a", "b"})));
  EXPECT_EQ(prefs->getString("@forms"), "[1,2]");

  auto file = dir.path() / "shared_preferences.json";
  EXPECT_EQ(engine::Json::parse(slurp(file)), engine::Json::parse(R"({"@forms":"[1,2]","@LOGINDATA":["a","b"]})"));
  // rfind('.', 0) can only match a dot at position 0, so npos means the name is not a dot-file;
  // this catches a hidden temporary file that a write left behind.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().rfind('.', 0), std::string::npos) << "temporary file left behind";

  // A new process reads what the last one wrote.
  registerPlugins();
  auto again = await(packages::SharedPreferences::getInstance(messenger));
  EXPECT_EQ(again->getStringList("@LOGINDATA"), (std::vector<std::string>{"a", "b"}));
  // The stored value is a string, so asking for it as a list yields an empty result rather than a
  // conversion.
  EXPECT_FALSE(again->getStringList("@forms"));  // a text, not a list
  EXPECT_TRUE(await(again->remove("@forms")));
  EXPECT_FALSE(again->containsKey("@forms"));
  EXPECT_TRUE(await(again->clear()));
  // Clearing must reach both a new instance and the file, which must hold an empty JSON object.
  EXPECT_TRUE(await(packages::SharedPreferences::getInstance(messenger))->getKeys().empty());
  EXPECT_EQ(engine::Json::parse(slurp(file)), engine::Json::object());
}

TEST_F(StoragePluginsTest, CredentialsLiveInAnOwnerOnlyFileInAnOwnerOnlyDirectory) {
  packages::SecureStorage store(messenger);
  EXPECT_EQ(await(store.read("VINTREL@SESSION")), std::nullopt);
  await(store.write("VINTREL@SESSION", "{\"token\":\"s3cr3t\"}"));
  EXPECT_EQ(await(store.read("VINTREL@SESSION")), "{\"token\":\"s3cr3t\"}");

  auto file = plugins::CredentialFile(dir.path()).path();
  // The credential file sits one directory below the data directory, and that directory has its
  // own 0700 mode.
  EXPECT_EQ(file.parent_path().parent_path(), dir.path());
  EXPECT_EQ(mode(file), 0600u);
  EXPECT_EQ(mode(file.parent_path()), 0700u);
  // Writing credentials must not create the preferences file.
  EXPECT_FALSE(fs::exists(dir.path() / "shared_preferences.json"));

  await(store.write("other", "x"));
  await(store.deleteEntry("VINTREL@SESSION"));
  EXPECT_EQ(await(store.read("VINTREL@SESSION")), std::nullopt);
  EXPECT_EQ(await(store.read("other")), "x");
  // After the delete and rewrite, the removed value's text must be gone from the file, and the
  // rewrite must keep mode 0600.
  EXPECT_EQ(slurp(file).find("s3cr3t"), std::string::npos);
  EXPECT_EQ(mode(file), 0600u);
}

TEST_F(StoragePluginsTest, AnUnreadableCredentialFileFailsWithoutShowingItsContent) {
  packages::SecureStorage store(messenger);
  await(store.write("k", "v"));
  { std::ofstream(plugins::CredentialFile(dir.path()).path()) << "not json token-123"; }
  auto f = store.read("k");
  loop->runUntilIdle();
  ASSERT_TRUE(f.hasError());
  // The failure's message must not quote any of the file's text.
  EXPECT_EQ(f.errorText().find("token-123"), std::string::npos);
}

}  // namespace
