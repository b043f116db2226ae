#include "kits/ui/image.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "kits/ui/ui_resources.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace DuiLib {
namespace {

std::vector<uint8_t> Encode(bool as_bmp, int width, int height, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  const auto append = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  if (as_bmp) {
    stbi_write_bmp_to_func(append, &out, width, height, 4, rgba.data());
  } else {
    stbi_write_png_to_func(append, &out, width, height, 4, rgba.data(), width * 4);
  }
  return out;
}

// A PNG whose header claims the given size; its pixel data is a few bytes.
std::vector<uint8_t> PngHeaderClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [&png](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  };
  std::vector<uint8_t> ihdr = {'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put32(13);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  put32(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size())));
  return png;
}

TEST(ImageTest, DecodesByContentIntoPremultipliedPixels) {
  // Opaque red and half-transparent white, as PNG.
  const auto png = DecodeImage(Encode(false, 2, 1, {255, 0, 0, 255, 255, 255, 255, 128}));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 2);
  EXPECT_EQ(png->height, 1);
  EXPECT_EQ(png->pixels[0], 0xFFFF0000u);
  EXPECT_EQ(png->pixels[1], 0x80808080u);

  // A bitmap is recognised by its bytes as well, whatever a name says.
  const auto bmp = DecodeImage(Encode(true, 1, 2, {0, 0, 255, 255, 0, 255, 0, 255}));
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, 1);
  EXPECT_EQ(bmp->height, 2);
  EXPECT_EQ(bmp->pixels[0], 0xFF0000FFu);
  EXPECT_EQ(bmp->pixels[1], 0xFF00FF00u);
}

TEST(ImageTest, RefusesOversizedAndUndecodableData) {
  EXPECT_FALSE(DecodeImage(PngHeaderClaiming(100000, 100000)));
  EXPECT_FALSE(DecodeImage(PngHeaderClaiming(kMaxImageSide + 1, 1)));
  const std::string text = "<Window size=\"664,480\" />";
  EXPECT_FALSE(DecodeImage({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_FALSE(DecodeImage({}));
  auto truncated = Encode(false, 8, 8, std::vector<uint8_t>(8 * 8 * 4, 200));
  truncated.resize(truncated.size() / 2);
  EXPECT_FALSE(DecodeImage(truncated));
}

// Opaque grey pixels, one row, from their grey levels.
Image GreyRow(std::initializer_list<uint32_t> levels) {
  Image image{static_cast<int>(levels.size()), 1, {}};
  for (const uint32_t level : levels) image.pixels.push_back(0xFF000000u | level * 0x010101u);
  return image;
}

std::vector<uint32_t> Levels(const Image& image) {
  std::vector<uint32_t> levels;
  for (const uint32_t pixel : image.pixels) levels.push_back(pixel & 0xFF);
  return levels;
}

TEST(ImageTest, ResizesSmoothlyBothWays) {
  const struct {
    const char* name;
    Image image;
    int width;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"same size", GreyRow({0, 90, 255}), 3, {0, 90, 255}},
      {"twice as wide: between the neighbours", GreyRow({0, 255}), 4, {0, 64, 191, 255}},
      {"half as wide: the average of each pair", GreyRow({0, 0, 255, 255}), 2, {0, 255}},
      {"half as wide, alternating", GreyRow({0, 255, 0, 255}), 2, {128, 128}},
      {"two thirds as wide", GreyRow({0, 255, 0}), 2, {85, 85}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto resized = ResizeImage(c.image, c.width, 1);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->width, c.width);
    EXPECT_EQ(resized->height, 1);
    EXPECT_EQ(Levels(*resized), c.expected);
    for (const uint32_t pixel : resized->pixels) EXPECT_EQ(pixel >> 24, 0xFFu);
  }
  // Down the rows as along them.
  Image column{1, 2, {0xFF000000u, 0xFFFFFFFFu}};
  const auto taller = ResizeImage(column, 1, 4);
  ASSERT_TRUE(taller);
  EXPECT_EQ(Levels(*taller), (std::vector<uint32_t>{0, 64, 191, 255}));
}

TEST(ImageTest, ResizingLeavesNoColourAboveItsAlpha) {
  // Transparent beside opaque red: the edge fades in alpha and stays red.
  const Image edge{2, 1, {0x00000000u, 0xFFFF0000u}};
  const auto resized = ResizeImage(edge, 5, 3);
  ASSERT_TRUE(resized);
  for (const uint32_t pixel : resized->pixels) {
    const uint32_t alpha = pixel >> 24, red = (pixel >> 16) & 0xFF;
    EXPECT_EQ(red, alpha) << std::hex << pixel;
    EXPECT_EQ(pixel & 0xFFFF, 0u) << std::hex << pixel;
  }
  EXPECT_EQ(resized->pixels[0], 0u);
  EXPECT_EQ(resized->pixels[4], 0xFFFF0000u);
}

TEST(ImageTest, RefusesToResizeToNothingOrBeyondTheBound) {
  const Image image = GreyRow({1, 2});
  EXPECT_FALSE(ResizeImage(image, 0, 1));
  EXPECT_FALSE(ResizeImage(image, 1, -1));
  EXPECT_FALSE(ResizeImage(image, 2 * kMaxImageSide + 1, 1));
  EXPECT_FALSE(ResizeImage(Image{}, 4, 4));
  EXPECT_FALSE(ResizeImage(Image{2, 2, {0}}, 4, 4)) << "fewer pixels than its size says";
}

// One colour, opaque, as PNG bytes.
std::vector<uint8_t> Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return Encode(false, width, height, rgba);
}

uint32_t FirstPixel(const std::shared_ptr<const Image>& image) {
  return image && !image->pixels.empty() ? image->pixels.front() : 0;
}

TEST(UiResourcesTest, HeldPicturesAreDrawnFromMemoryAndReplacedWithTheirResampledCopies) {
  auto& resources = UiResources::Instance();
  const std::wstring name = L"downloaded:image_test_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(resources.HoldImage(name, Solid(2, 2, 255, 0, 0)));
  EXPECT_EQ(FirstPixel(resources.GetImage(name)), 0xFFFF0000u);
  EXPECT_EQ(FirstPixel(resources.GetImage(name, SIZE{4, 4})), 0xFFFF0000u);

  ASSERT_TRUE(resources.HoldImage(name, Solid(2, 2, 0, 255, 0)));
  EXPECT_EQ(FirstPixel(resources.GetImage(name)), 0xFF00FF00u);
  EXPECT_EQ(FirstPixel(resources.GetImage(name, SIZE{4, 4})), 0xFF00FF00u);

  // Bytes that are no picture leave the name as it was, or empty.
  const std::string text = "<html>not found</html>";
  const std::span<const uint8_t> page(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_FALSE(resources.HoldImage(name, page));
  EXPECT_EQ(FirstPixel(resources.GetImage(name)), 0xFF00FF00u);
  EXPECT_FALSE(resources.HoldImage(name + L"_page", page));
  EXPECT_FALSE(resources.GetImage(name + L"_page"));
}

// A picture in a folder other programs can write to could be swapped before
// it is read: no name, not even a full path, reads a file.
TEST(UiResourcesTest, APictureFileIsNeverReadByItsPath) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (L"ui-picture-" + std::to_wstring(GetCurrentProcessId()) + L".png");
  const auto png = Solid(2, 2, 255, 0, 0);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  ASSERT_EQ(std::filesystem::file_size(path), png.size());
  EXPECT_FALSE(UiResources::Instance().GetImage(path.wstring()));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace DuiLib
