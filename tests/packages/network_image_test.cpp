/*
 * Tests the network image cache through widget trees pumped by WidgetTester. Each test builds a
 * cache over a temporary directory, the SDL image decoder and an HTTP transport. It serves bodies
 * from an httplib server on a free local port, on its own thread, and hands the cache to the
 * tester as its network loader. The first test checks that two widgets for one URL cause one
 * download and one entry on disk, that a 404 becomes an error, and that the file is read back
 * after memory is cleared. The second checks that a large photo is decoded at its drawn size and
 * that undecodable bytes show a message inside the widget's box. The last shows the error given
 * without a loader.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "engine/render/codecs.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"
#include "packages/network_image/network_image_cache.h"

using namespace engine::ui;
namespace fs = std::filesystem;

namespace {

// A small PNG made by the signature pad's encoder: 6 x 4, opaque red.
std::string redPng() {
  auto img = DecodedImage::create(6, 4);
  // Steps of four land on each pixel's red byte; alpha is three bytes on.
  for (size_t i = 0; i < img->rgba.size(); i += 4) {
    img->rgba[i] = 255;
    img->rgba[i + 3] = 255;
  }
  auto bytes = engine::render::CairoPictureEncoder().encodePng(*img);
  return std::string(bytes.begin(), bytes.end());
}

TEST(NetworkImageCache, ImageIsDownloadedOnceAndKeptOnDisk) {
  // The process id keeps parallel runs apart, and remove_all clears anything an earlier run left.
  auto dataDir = fs::temp_directory_path() / ("vintrel_ui_images_" + std::to_string(::getpid()));
  fs::remove_all(dataDir);
  auto cache = std::make_shared<packages::NetworkImageCache>((dataDir / "image_cache").string(),
                                                             std::make_shared<engine::render::SdlImageDecoder>(),
                                                             std::make_shared<packages::http::Transport>());

  httplib::Server server;
  // Atomic because the server thread increments it while the test thread reads it.
  std::atomic<int> hits{0};
  std::string png = redPng();
  server.Get("/photo.png", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(png, "image/png");
  });
  server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // bind_to_any_port picks a free port; listen_after_bind then serves it on a thread while the
  // test pumps.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  {
    WidgetTester tester({390, 844}, {.network = cache});
    // Two widgets share one URL at different sizes, so one download must serve both.
    tester.pumpWidget(make<Column>({.children = {Image::network(base + "/photo.png", 300.f, 200.f, BoxFit::cover),
                                                 Image::network(base + "/photo.png", 30.f, 20.f, BoxFit::cover),
                                                 Image::network(base + "/missing.png", 30.f, 20.f)}}));
    auto states = [&] {
      std::vector<ImageState*> out;
      // Elements come in tree order: 0 and 1 are the photo, 2 the missing one.
      for (Element* e : tester.elements(find::byType<Image>())) out.push_back(static_cast<ImageState*>(e->stateBase()));
      return out;
    };
    ASSERT_TRUE(tester.pumpUntil([&] {
      auto s = states();
      return s[0]->image() && s[1]->image() && !s[2]->error().empty();
    }));
    EXPECT_EQ(states()[0]->image()->width, 6);
    // The first widget is laid out at its given height of 200, not the PNG's 4.
    EXPECT_EQ(tester.getRect(find::byType<Image>().first()).height, 200);
    EXPECT_NE(states()[2]->error().find("404"), std::string::npos);
  }
  // One request for both widgets of the same URL.
  EXPECT_EQ(hits.load(), 1);
  // Exactly one entry in the cache directory, so the 404 left nothing there.
  EXPECT_EQ(std::distance(fs::directory_iterator(dataDir / "image_cache"), fs::directory_iterator()), 1);

  // A new run (nothing in memory) reads the copy on disk.
  cache->clearMemory();
  {
    WidgetTester tester({390, 844}, {.network = cache});
    tester.pumpWidget(Image::network(base + "/photo.png", 300.f, 200.f, BoxFit::cover));
    ASSERT_TRUE(tester.pumpUntil([&] { return tester.state<ImageState>(find::byType<Image>()).image() != nullptr; }));
  }
  // The image appeared while hits stayed at 1, so it came from the copy on disk.
  EXPECT_EQ(hits.load(), 1);

  // stop ends listen_after_bind so the thread can be joined before the directory is removed.
  server.stop();
  serving.join();
  fs::remove_all(dataDir);
}

// A photo as a camera app may store it: 3000 x 3000 pixels of 16-bit RGB, noisy, so that it does not compress
// (about 54 MB). Written with the fastest compression, to keep the test short.
std::string largeNoisyPng() {
  const int side = 3000;
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp to this point. The structs are freed and an empty string
  // returned, which the test's size check then rejects.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Each block libpng writes is appended to out through the io pointer; no flush function is
  // given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  // Level 1 is the fastest zlib level.
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, side, side, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The fixed seed 7 makes the same image on every run.
  std::mt19937_64 noise(7);
  // A row is 3000 pixels of three 16-bit samples, 18000 bytes, which is 2250 64-bit words: side *
  // 6 / 8.
  std::vector<uint64_t> row(size_t(side) * 6 / 8);
  for (int y = 0; y < side; ++y) {
    for (auto& word : row) word = noise();
    png_write_row(png, reinterpret_cast<png_const_bytep>(row.data()));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// What a picture that cannot be shown says in its place.
const std::string kCannotBeShown = "This image cannot be shown";

TEST(NetworkImageCache, ALargePhotoShowsDecodedAtItsDrawnSizeAndOneThatCannotBeDecodedSaysSoInItsPlace) {
  auto dataDir = fs::temp_directory_path() / ("vintrel_large_images_" + std::to_string(::getpid()));
  fs::remove_all(dataDir);
  auto cache = std::make_shared<packages::NetworkImageCache>((dataDir / "image_cache").string(),
                                                             std::make_shared<engine::render::SdlImageDecoder>(),
                                                             std::make_shared<packages::http::Transport>());
  const std::string large = largeNoisyPng();
  // Makes sure the encoder did write a body of over 50 MiB.
  ASSERT_GT(large.size(), size_t{50} * 1024 * 1024);
  httplib::Server server;
  server.Get("/large.png",
             [&](const httplib::Request&, httplib::Response& res) { res.set_content(large, "image/png"); });
  server.Get("/broken.png", [](const httplib::Request&, httplib::Response& res) {
    // The body starts with the PNG signature but holds no image after it.
    res.set_content("\x89PNG\r\n\x1a\n but no picture follows", "image/png");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  {
    WidgetTester tester({390, 844}, {.network = cache});
    tester.pumpWidget(make<Column>({.children = {Image::network(base + "/large.png", 300.f, 200.f, BoxFit::cover),
                                                 Image::network(base + "/broken.png", 300.f, 200.f, BoxFit::cover)}}));
    auto state = [&](size_t i) {
      return static_cast<ImageState*>(tester.elements(find::byType<Image>())[i]->stateBase());
    };
    // Waits for either outcome, so a failure shows the error text instead of a timeout.
    ASSERT_TRUE(tester.pumpUntil([&] { return state(0)->image() || !state(0)->error().empty(); }));
    ASSERT_NE(state(0)->image(), nullptr) << state(0)->error();
    // Cropped to fill 300 x 200 at one pixel a point: the square needs 300 x 300 of its pixels, not 3000 x 3000.
    EXPECT_EQ(state(0)->image()->width, 300);
    EXPECT_EQ(state(0)->image()->height, 300);
    EXPECT_FALSE(tester.exists(find::descendant(find::byType<Image>().at(0), find::byText(kCannotBeShown))));

    ASSERT_TRUE(tester.pumpUntil([&] { return !state(1)->error().empty(); }));
    // One more frame, so the error has turned into the message in the tree before it is looked up.
    tester.pump();
    const auto broken = find::byType<Image>().at(1);
    ASSERT_TRUE(tester.exists(find::descendant(broken, find::byText(kCannotBeShown))))
        << "nothing says that the picture cannot be shown";
    const Rect box = tester.getRect(broken);
    EXPECT_EQ(box.width, 300);
    EXPECT_EQ(box.height, 200);
    const Rect message = tester.getRect(find::descendant(broken, find::byText(kCannotBeShown)));
    // The message lies inside the 300 x 200 box: its top-left is contained, and its right and
    // bottom edges do not pass the box's.
    EXPECT_TRUE(box.contains(message.topLeft()) && message.right() <= box.right() && message.bottom() <= box.bottom());
  }
  server.stop();
  serving.join();
  fs::remove_all(dataDir);
}

TEST(NetworkImageCache, WithoutALoaderANetworkImageShowsAnError) {
  WidgetTester tester;
  tester.pumpWidget(Image::network("http://127.0.0.1:1/photo.png", 30.f, 20.f));
  // A tester made without a network loader gives this error right after pumpWidget, with no
  // further pumping.
  EXPECT_EQ(tester.state<ImageState>(find::byType<Image>()).error(), "No network image loader");
}

}  // namespace
