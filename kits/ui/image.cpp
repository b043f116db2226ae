#include "kits/ui/image.h"

#include <algorithm>
#include <climits>
#include <cmath>

#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_MAX_DIMENSIONS 4096
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace DuiLib {
namespace {

// The source pixels that make one target pixel along an axis, with their
// weights (summing to 1).
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Reducing, a target pixel is the average of the source it covers (each
// source pixel weighed by how much of it lies under the target pixel);
// enlarging, it lies between two source pixels' centres and takes from each
// by its distance to them.
std::vector<Taps> AxisTaps(int source, int target) {
  std::vector<Taps> axis(static_cast<size_t>(target));
  const double ratio = static_cast<double>(source) / target;
  for (int i = 0; i < target; ++i) {
    Taps& taps = axis[static_cast<size_t>(i)];
    if (ratio > 1) {
      const double from = i * ratio, to = (i + 1) * ratio;
      taps.first = static_cast<int>(std::floor(from));
      const int last = std::min(source - 1, static_cast<int>(std::ceil(to)) - 1);
      for (int s = taps.first; s <= last; ++s) {
        taps.weights.push_back(static_cast<float>((std::min<double>(s + 1, to) - std::max<double>(s, from)) / ratio));
      }
      continue;
    }
    const double centre = std::clamp((i + 0.5) * ratio - 0.5, 0.0, source - 1.0);
    taps.first = static_cast<int>(std::floor(centre));
    const double far = centre - taps.first;
    taps.weights.push_back(static_cast<float>(1 - far));
    if (far > 0) taps.weights.push_back(static_cast<float>(far));
  }
  return axis;
}

}  // namespace

std::optional<Image> DecodeImage(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > INT_MAX) return std::nullopt;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &channels)) return std::nullopt;
  if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return std::nullopt;

  stbi_uc* rgba = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
  if (!rgba) return std::nullopt;
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const stbi_uc* p = rgba + i * 4;
    const uint32_t a = p[3];
    const uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
    image.pixels[i] = a << 24 | r << 16 | g << 8 | b;
  }
  stbi_image_free(rgba);
  return image;
}

std::optional<Image> ResizeImage(const Image& image, int width, int height) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<size_t>(image.width) * image.height ||
      width <= 0 || height <= 0 || width > 2 * kMaxImageSide || height > 2 * kMaxImageSide) {
    return std::nullopt;
  }
  // Premultiplied channels average correctly: transparent pixels add no
  // colour to their neighbours.
  const auto columns = AxisTaps(image.width, width);
  const auto rows = AxisTaps(image.height, height);
  std::vector<float> across(static_cast<size_t>(width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    const uint32_t* source = &image.pixels[static_cast<size_t>(y) * image.width];
    float* out = &across[static_cast<size_t>(y) * width * 4];
    for (int x = 0; x < width; ++x, out += 4) {
      const Taps& taps = columns[static_cast<size_t>(x)];
      for (size_t k = 0; k < taps.weights.size(); ++k) {
        const uint32_t p = source[taps.first + static_cast<int>(k)];
        for (int c = 0; c < 4; ++c) out[c] += taps.weights[k] * static_cast<float>((p >> (c * 8)) & 0xFF);
      }
    }
  }
  Image resized;
  resized.width = width;
  resized.height = height;
  resized.pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const Taps& taps = rows[static_cast<size_t>(y)];
    for (int x = 0; x < width; ++x) {
      float sum[4] = {};
      for (size_t k = 0; k < taps.weights.size(); ++k) {
        const float* in = &across[(static_cast<size_t>(taps.first) + k) * width * 4 + static_cast<size_t>(x) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += taps.weights[k] * in[c];
      }
      // Rounding may not lift a colour above its alpha.
      const long alpha = std::clamp(std::lround(sum[3]), 0L, 255L);
      uint32_t pixel = static_cast<uint32_t>(alpha) << 24;
      for (int c = 0; c < 3; ++c) pixel |= static_cast<uint32_t>(std::clamp(std::lround(sum[c]), 0L, alpha)) << (c * 8);
      resized.pixels[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  return resized;
}

}  // namespace DuiLib
