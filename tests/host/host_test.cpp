/*
 * Runs the Quorvane program as a child process against a local dev server and checks what it
 * prints and draws. Each run starts from an empty environment holding only PATH and the variables
 * appEnv builds. Those point the program at temporary data, the server's host and CA file, and
 * fixed connectivity and location. The program's stdout and stderr go to files in a scratch
 * directory, and stderr is read back. The fixture starts the server before each test and stops it
 * after, so appEnv can read the host and CA file of a running server.
 */
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/service_fixture.h"
#include "tools/dev_server/dev_server.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wraps s in single quotes for the shell and turns each quote inside into '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  // Stays -1 unless the shell exited normally.
  int status = -1;
  std::string err;
};

// Runs the bundle's program with the given environment (only these variables and PATH).
Outcome runQuorvane(const std::vector<std::string>& env, const std::string& args, const fs::path& scratch) {
  std::string command = "env -i PATH=/usr/bin:/bin";
  for (const auto& e : env) command += " " + quoted(e);
  // args is appended unquoted, so callers must quote any part that needs it, as the screenshot
  // path is.
  command += " " + quoted(QUORVANE_EXE) + " " + args + " >" + quoted((scratch / "out.txt").string()) + " 2>" +
             quoted((scratch / "err.txt").string());
  int raw = std::system(command.c_str());
  // When the shell ended by a signal, WIFEXITED is false and the status is reported as -1.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(scratch / "err.txt")};
}

class QuorvaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<devserver::DevServer>(devserver::Options{home.path().string(), "", 0});
    server->start();
  }
  void TearDown() override { server->stop(); }
  std::vector<std::string> appEnv() {
    // HOME and VINTREL_DATA_DIR point at the same temporary directory.
    return {"VINTREL_DATA_DIR=" + data.path().string(), "VINTREL_API_HOST=" + server->host(),
            "VINTREL_CA_FILE=" + server->caFile(),      "VINTREL_CONNECTIVITY=wifi",
            "VINTREL_LOCATION=-33.86,151.21",           "HOME=" + data.path().string()};
  }

  testing_support::TempDir home, data, scratch;
  std::unique_ptr<devserver::DevServer> server;
};

TEST_F(QuorvaneTest, AScreenshotOfTheSignInScreenWithTheTwelvePluginsRegisteredInOrder) {
  fs::path png = scratch.path() / "sign-in.png";
  // The PNG path is quoted here because runQuorvane passes args to the shell as they stand.
  Outcome run = runQuorvane(appEnv(), "--screenshot " + quoted(png.string()) + " --after 0.5", scratch.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // All twelve plugin names must appear in this exact order as one run of text in stderr.
  EXPECT_NE(run.err.find("Plugins registered: camera, connectivity, file_picker, firebase_analytics, firebase_core, "
                         "firebase_messaging, image_picker, location, path_provider, permission_handler, "
                         "shared_preferences, sqflite"),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(fs::exists(png));
  SDL_Surface* image = IMG_Load(png.c_str());
  ASSERT_NE(image, nullptr) << IMG_GetError();
  // Conversion to RGBA32 puts red, green and blue in the first three bytes of each pixel, whatever
  // the PNG's own format, which pixel relies on.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(image);
  ASSERT_NE(rgba, nullptr);
  // A phone's portrait screen of 390 by 844 points, drawn at two pixels per point.
  EXPECT_EQ(rgba->w, 780);
  EXPECT_EQ(rgba->h, 1688);
  // The sign-in screen is black, with the white button and texts on it.
  auto pixel = [&](int x, int y) {
    // pitch is the byte length of a row and may be more than w * 4.
    const auto* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    return std::array<uint8_t, 3>{p[0], p[1], p[2]};
  };
  size_t black = 0, white = 0;
  // Every fourth pixel is sampled in each direction: 195 by 422 samples.
  for (int y = 0; y < rgba->h; y += 4)
    for (int x = 0; x < rgba->w; x += 4) {
      auto p = pixel(x, y);
      if (p[0] < 16 && p[1] < 16 && p[2] < 16) ++black;
      if (p[0] > 240 && p[1] > 240 && p[2] > 240) ++white;
    }
  size_t samples = size_t(rgba->w / 4) * size_t(rgba->h / 4);
  // With 82290 samples, more than 65832 must be near black and more than 411 near white.
  EXPECT_GT(black, samples * 8 / 10);
  EXPECT_GT(white, samples / 200);
  SDL_FreeSurface(rgba);
}

TEST_F(QuorvaneTest, BadArgumentsAndNoDisplayEndWithAPlainMessage) {
  Outcome bad = runQuorvane(appEnv(), "--after soon", scratch.path());
  // Status 2 marks a bad value or an unknown option, and status 1 marks no display.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--after needs a number of seconds"), std::string::npos) << bad.err;

  Outcome unknown = runQuorvane(appEnv(), "--fullscreen", scratch.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("usage: Quorvane"), std::string::npos) << unknown.err;

  // The cleared environment holds no display variable, so a run without --screenshot is expected
  // to end with status 1.
  Outcome headless = runQuorvane(appEnv(), "", scratch.path());
  EXPECT_EQ(headless.status, 1);
  EXPECT_NE(headless.err.find("No display"), std::string::npos) << headless.err;
}

}  // namespace
