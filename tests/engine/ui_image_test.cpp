#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/render/codecs.h"
#include "engine/testing/widget_tester.h"
#include "engine/ui/ui.h"

using namespace engine::ui;
namespace fs = std::filesystem;

namespace {

TEST(UiImage, AssetKeysCannotLeaveTheAssetFolder) {
  AssetBundle bundle("assets");
  EXPECT_THROW(bundle.pathOf("../secrets.txt"), std::invalid_argument);
  EXPECT_THROW(bundle.pathOf("/etc/passwd"), std::invalid_argument);
  EXPECT_NO_THROW(bundle.pathOf("images/logo.png"));
}

// An asset folder of its own holding images/pic.png of the given size and a text asset.
struct AssetFolder {
  AssetFolder(const std::string& name, int width, int height, const std::string& text)
      : root(fs::temp_directory_path() / ("vintrel-assets-" + name + "-" + std::to_string(::getpid()))) {
    fs::create_directories(root / "images");
    auto bytes = engine::render::CairoPictureEncoder().encodePng(*DecodedImage::create(width, height));
    std::ofstream(root / "images" / "pic.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(root / "note.txt") << text;
  }
  ~AssetFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// The state of the one asset image on screen once it has loaded or failed.
const ImageState* shownImage(WidgetTester& tester) {
  const ImageState* state = nullptr;
  tester.pumpUntil([&] {
    auto found = tester.elements(find::byType<Image>());
    if (found.size() != 1) return false;
    state = static_cast<const ImageState*>(found[0]->stateBase());
    return state->image() || !state->error().empty();
  });
  return state;
}

// Two bundles in one process keep their own roots: each view tree reads the assets of its own, and a
// tree without one says so instead of reading from some other folder.
TEST(UiImage, EachViewTreeReadsTheAssetsOfItsOwnBundle) {
  AssetFolder small("small", 6, 4, "small"), large("large", 12, 8, "large");
  auto first = std::make_shared<AssetBundle>(small.root.string());
  auto second = std::make_shared<AssetBundle>(large.root.string());
  WidgetTester a({390, 844}, {.assets = first});
  WidgetTester b({390, 844}, {.assets = second});
  WidgetTester none;
  for (WidgetTester* t : {&a, &b, &none}) t->pumpWidget(Image::asset("images/pic.png"));
  const ImageState* inA = shownImage(a);
  const ImageState* inB = shownImage(b);
  const ImageState* inNone = shownImage(none);
  ASSERT_TRUE(inA && inA->image()) << (inA ? inA->error() : "no image");
  ASSERT_TRUE(inB && inB->image()) << (inB ? inB->error() : "no image");
  EXPECT_EQ(inA->image()->width, 6);
  EXPECT_EQ(inB->image()->width, 12);
  ASSERT_TRUE(inNone);
  EXPECT_EQ(inNone->error(), "No asset bundle");

  auto note = [&](const std::shared_ptr<AssetBundle>& bundle) {
    auto f = AssetBundle::load(bundle, "note.txt");
    a.pumpUntil([&] { return f.isCompleted(); });
    return f.hasError() ? f.errorText() : f.get();
  };
  EXPECT_EQ(note(first), "small");
  EXPECT_EQ(note(second), "large");
  EXPECT_EQ(note(nullptr), "No asset bundle");
  // A new root applies to that bundle alone.
  first->setRoot(large.root.string());
  EXPECT_EQ(note(first), "large");
  second->setRoot((large.root / "missing").string());
  EXPECT_EQ(note(second), "Unable to load asset: note.txt");
  EXPECT_EQ(note(first), "large");
}

}  // namespace
