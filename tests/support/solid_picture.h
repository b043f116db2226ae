// Pictures for tests of code that shows downloaded pictures: an opaque
// picture of one colour as the bytes of a 24-bit BMP, which the window
// toolkit decodes by its content whatever it is called.
#pragma once

#include <cstdint>
#include <string>

namespace test_support {

// `width` x `height` pixels of the colour 0xRRGGBB (alpha ignored).
std::string SolidPicture(int width, int height, uint32_t argb);

}  // namespace test_support
