// A decoded picture of the skin, ready to draw: premultiplied 32-bit BGRA
// pixels, rows top-down (the layout of a Windows 32-bpp DIB).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace DuiLib {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, colour premultiplied by alpha
};

// Largest width or height accepted before decoding.
inline constexpr int kMaxImageSide = 4096;

// Decodes PNG, JPEG, BMP or GIF bytes, recognised by their content rather
// than a file name. The dimensions are read and checked first, so a header
// that claims a huge picture is refused without allocating for it.
std::optional<Image> DecodeImage(std::span<const uint8_t> bytes);

// The picture resampled smoothly to width x height, for a window drawn at
// more (or fewer) pixels than its layout names: linear between neighbouring
// pixels when enlarging, the average of what each pixel covers when reducing.
// Nothing for an empty picture or a size outside 1 to twice kMaxImageSide.
std::optional<Image> ResizeImage(const Image& image, int width, int height);

}  // namespace DuiLib
