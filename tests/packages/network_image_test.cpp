#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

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
  for (size_t i = 0; i < img->rgba.size(); i += 4) {
    img->rgba[i] = 255;
    img->rgba[i + 3] = 255;
  }
  auto bytes = engine::render::CairoPictureEncoder().encodePng(*img);
  return std::string(bytes.begin(), bytes.end());
}

TEST(NetworkImageCache, ImageIsDownloadedOnceAndKeptOnDisk) {
  auto dataDir = fs::temp_directory_path() / ("vintrel_ui_images_" + std::to_string(::getpid()));
  fs::remove_all(dataDir);
  auto cache = std::make_shared<packages::NetworkImageCache>((dataDir / "image_cache").string(),
                                                             std::make_shared<engine::render::SdlImageDecoder>(),
                                                             std::make_shared<packages::http::Transport>());

  httplib::Server server;
  std::atomic<int> hits{0};
  std::string png = redPng();
  server.Get("/photo.png", [&](const httplib::Request&, httplib::Response& res) {
    ++hits;
    res.set_content(png, "image/png");
  });
  server.Get("/missing.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  std::string base = "http://127.0.0.1:" + std::to_string(port);

  {
    WidgetTester tester({390, 844}, {.network = cache});
    tester.pumpWidget(make<Column>({.children = {Image::network(base + "/photo.png", 300.f, 200.f, BoxFit::cover),
                                                 Image::network(base + "/photo.png", 30.f, 20.f, BoxFit::cover),
                                                 Image::network(base + "/missing.png", 30.f, 20.f)}}));
    auto states = [&] {
      std::vector<ImageState*> out;
      for (Element* e : tester.elements(find::byType<Image>())) out.push_back(static_cast<ImageState*>(e->stateBase()));
      return out;
    };
    ASSERT_TRUE(tester.pumpUntil([&] {
      auto s = states();
      return s[0]->image() && s[1]->image() && !s[2]->error().empty();
    }));
    EXPECT_EQ(states()[0]->image()->width, 6);
    EXPECT_EQ(tester.getRect(find::byType<Image>().first()).height, 200);
    EXPECT_NE(states()[2]->error().find("404"), std::string::npos);
  }
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dataDir / "image_cache"), fs::directory_iterator()), 1);

  // A new run (nothing in memory) reads the copy on disk.
  cache->clearMemory();
  {
    WidgetTester tester({390, 844}, {.network = cache});
    tester.pumpWidget(Image::network(base + "/photo.png", 300.f, 200.f, BoxFit::cover));
    ASSERT_TRUE(tester.pumpUntil([&] { return tester.state<ImageState>(find::byType<Image>()).image() != nullptr; }));
  }
  EXPECT_EQ(hits.load(), 1);

  server.stop();
  serving.join();
  fs::remove_all(dataDir);
}

TEST(NetworkImageCache, WithoutALoaderANetworkImageShowsAnError) {
  WidgetTester tester;
  tester.pumpWidget(Image::network("http://127.0.0.1:1/photo.png", 30.f, 20.f));
  EXPECT_EQ(tester.state<ImageState>(find::byType<Image>()).error(), "No network image loader");
}

}  // namespace
