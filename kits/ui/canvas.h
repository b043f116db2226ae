// The window's back buffer: a 32-bpp top-down DIB of premultiplied BGRA
// pixels, starting fully transparent, on which controls draw images and
// text with per-pixel alpha before the window shows it in one piece.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kits/ui/image.h"

namespace DuiLib {

struct TextStyle {
  enum class Align { kLeft, kCenter, kRight };
  Align align = Align::kLeft;
  bool top = false;         // else centred vertically
  bool word_break = false;  // else one line, cut at the box
};

class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool valid() const { return bits_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  // A memory DC with the buffer selected, for UpdateLayeredWindow.
  HDC dc() const { return dc_; }
  // Premultiplied 0xAARRGGBB; 0 outside the buffer.
  uint32_t Pixel(int x, int y) const;
  const uint32_t* pixels() const { return bits_; }

  // Draws the image stretched to `dest`, only inside `clip`; with `round`
  // (corner ellipse width and height) the corners of `dest` stay clear.
  void DrawImage(const Image& image, const RECT& dest, const RECT& clip, SIZE round = {});
  // Draws text in one colour (ARGB) inside `box`, only inside `clip`.
  void DrawTextIn(std::wstring_view text, const RECT& box, HFONT font, uint32_t argb, const TextStyle& style,
                const RECT& clip);
  // Clears the pixels outside the buffer's rectangle with rounded corners.
  void RoundCorners(SIZE round);

 private:
  int width_ = 0;
  int height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Splits text into lines no wider than `width` in the DC's font: at spaces
// where possible, between any two characters of CJK text, and at line feeds.
std::vector<std::wstring> WrapLines(HDC dc, std::wstring_view text, int width);

}  // namespace DuiLib
