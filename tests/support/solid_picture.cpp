#include "tests/support/solid_picture.h"

namespace test_support {

std::string SolidPicture(int width, int height, uint32_t argb) {
  const uint32_t row = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
  const uint32_t pixels = row * static_cast<uint32_t>(height);
  std::string bmp = {'B', 'M'};
  const auto put = [&bmp](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // File header, then the info header: bottom-up rows, no compression.
  put(54 + pixels, 4), put(0, 4), put(54, 4);
  put(40, 4), put(static_cast<uint32_t>(width), 4), put(static_cast<uint32_t>(height), 4), put(1, 2), put(24, 2);
  put(0, 4), put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  bmp.reserve(bmp.size() + pixels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) put(argb & 0xFFFFFF, 3);
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < row; ++pad) bmp.push_back('\0');
  }
  return bmp;
}

}  // namespace test_support
