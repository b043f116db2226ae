/*
 * The canvas owns a memory DC with a 32-bpp top-down DIB section selected into it, and the
 * constructor clears it to transparent. Each draw is clipped to the target rectangle, the clip and
 * the buffer, and composites premultiplied pixels with Blend. Text is drawn by GDI white on black
 * into a scratch DIB sized to the clipped area, and that coverage becomes the alpha of the
 * coloured text. InsideRounded serves both DrawImage and RoundCorners, and WrapLines breaks text
 * for the word-break style.
 */
#include "kits/ui/canvas.h"

#include <algorithm>

#include "kits/ui/rect_math.h"

namespace DuiLib {
namespace {

// A 32-bpp top-down DIB section.
HBITMAP CreateBuffer(int width, int height, uint32_t** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row y starts at bits + y * width.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
  *bits = bitmap ? static_cast<uint32_t*>(memory) : nullptr;
  return bitmap;
}

// Source-over of premultiplied colours.
void Blend(uint32_t& dst, uint32_t src) {
  const uint32_t alpha = src >> 24;
  if (alpha == 0) return;
  if (alpha == 255) {
    dst = src;
    return;
  }
  const uint32_t keep = 255 - alpha;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // Each channel, alpha included, is s + d * (255 - a) / 255 rounded and capped at 255. With a =
    // 128, s = 128 and d = 200: 128 + (200 * 127 + 127) / 255 = 128 + 100 = 228.
    out |= std::min<uint32_t>(255, s + (d * keep + 127) / 255) << shift;
  }
  dst = out;
}

// Whether the pixel's centre lies inside `rect` with rounded corners whose
// ellipse is round.cx by round.cy.
bool InsideRounded(const RECT& rect, SIZE round, int x, int y) {
  if (round.cx <= 0 || round.cy <= 0) return true;
  const double rx = round.cx / 2.0, ry = round.cy / 2.0;
  const double px = x + 0.5, py = y + 0.5;
  double cx = 0, cy = 0;
  // Only pixels that lie in a corner box on both axes are tested against the ellipse. For rect
  // {0,0,10,10} and round {4,4}, pixel (0,0) gives dx = dy = -0.75 and a sum of 1.125, so it is
  // outside. Pixel (1,0) gives 0.0625 + 0.5625, so it is inside.
  if (px < rect.left + rx) {
    cx = rect.left + rx;
  } else if (px > rect.right - rx) {
    cx = rect.right - rx;
  } else {
    return true;
  }
  if (py < rect.top + ry) {
    cy = rect.top + ry;
  } else if (py > rect.bottom - ry) {
    cy = rect.bottom - ry;
  } else {
    return true;
  }
  const double dx = (px - cx) / rx, dy = (py - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

// Every UTF-16 unit at or above 0x2E80 counts as CJK for line breaking.
bool IsCjk(wchar_t c) { return c >= 0x2E80; }

}  // namespace

// Negative sizes become 0. A zero-sized canvas creates no DC or bitmap, and valid() is false.
Canvas::Canvas(int width, int height) : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  if (width_ == 0 || height_ == 0) return;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = dc_ ? CreateBuffer(width_, height_, &bits_) : nullptr;
  if (!bitmap_) {
    bits_ = nullptr;
    return;
  }
  old_bitmap_ = SelectObject(dc_, bitmap_);
  std::fill_n(bits_, static_cast<size_t>(width_) * height_, 0u);
}

Canvas::~Canvas() {
  // The original bitmap goes back into the DC first, because GDI will not delete a bitmap that is
  // still selected into a DC.
  if (dc_ && old_bitmap_) SelectObject(dc_, old_bitmap_);
  if (bitmap_) DeleteObject(bitmap_);
  if (dc_) DeleteDC(dc_);
}

uint32_t Canvas::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return bits_[static_cast<size_t>(y) * width_ + x];
}

void Canvas::DrawImage(const Image& image, const RECT& dest, const RECT& clip, SIZE round) {
  if (!bits_ || image.width <= 0 || image.height <= 0 || IsEmpty(dest)) return;
  const RECT area = Intersect(Intersect(dest, clip), RECT{0, 0, width_, height_});
  const int64_t dest_width = dest.right - dest.left, dest_height = dest.bottom - dest.top;
  for (int y = area.top; y < area.bottom; ++y) {
    // Nearest-neighbour scaling: an image 10 rows high drawn 20 rows high maps rows 0 and 1 to
    // source row 0 and row 19 to source row 9. The 64-bit product avoids overflow.
    const int64_t source_y = (y - dest.top) * static_cast<int64_t>(image.height) / dest_height;
    const uint32_t* source_row = &image.pixels[static_cast<size_t>(source_y) * image.width];
    uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
    for (int x = area.left; x < area.right; ++x) {
      // Rounding is measured against dest, not against the clipped area.
      if (!InsideRounded(dest, round, x, y)) continue;
      const int64_t source_x = (x - dest.left) * static_cast<int64_t>(image.width) / dest_width;
      Blend(row[x], source_row[source_x]);
    }
  }
}

void Canvas::DrawTextIn(std::wstring_view text, const RECT& box, HFONT font, uint32_t argb, const TextStyle& style,
                      const RECT& clip) {
  const RECT area = Intersect(Intersect(box, clip), RECT{0, 0, width_, height_});
  if (!bits_ || text.empty() || IsEmpty(area) || (argb >> 24) == 0) return;
  const int area_width = area.right - area.left, area_height = area.bottom - area.top;

  // GDI draws white text on black into a scratch buffer; its grey level is
  // the text's coverage, which becomes the alpha of the coloured text.
  uint32_t* scratch = nullptr;
  HBITMAP scratch_bitmap = CreateBuffer(area_width, area_height, &scratch);
  // The scratch buffer covers only the visible area, not the whole box.
  HDC scratch_dc = scratch_bitmap ? CreateCompatibleDC(nullptr) : nullptr;
  if (!scratch_dc) {
    if (scratch_bitmap) DeleteObject(scratch_bitmap);
    return;
  }
  std::fill_n(scratch, static_cast<size_t>(area_width) * area_height, 0u);
  HGDIOBJ old_bitmap = SelectObject(scratch_dc, scratch_bitmap);
  HGDIOBJ old_font = SelectObject(scratch_dc, font);
  SetTextColor(scratch_dc, RGB(255, 255, 255));
  SetBkMode(scratch_dc, TRANSPARENT);
  // Shifting the origin lets text be laid out across the whole box while only the visible part
  // lands in scratch. With box.left 10 and area.left 30, the origin becomes -20.
  SetViewportOrgEx(scratch_dc, box.left - area.left, box.top - area.top, nullptr);

  const int box_width = box.right - box.left, box_height = box.bottom - box.top;
  UINT align = DT_LEFT;
  if (style.align == TextStyle::Align::kCenter) align = DT_CENTER;
  if (style.align == TextStyle::Align::kRight) align = DT_RIGHT;
  const UINT line_format = DT_SINGLELINE | DT_NOPREFIX | align;
  if (style.word_break) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(scratch_dc, &metrics);
    const int line_height = std::max<int>(metrics.tmHeight, 1);
    const auto lines = WrapLines(scratch_dc, text, box_width);
    const int block_height = static_cast<int>(lines.size()) * line_height;
    int y = style.top ? 0 : (box_height - block_height) / 2;
    for (const auto& line : lines) {
      RECT line_box{0, y, box_width, y + line_height};
      ::DrawTextW(scratch_dc, line.c_str(), static_cast<int>(line.size()), &line_box, line_format | DT_TOP);
      y += line_height;
    }
  } else {
    RECT line_box{0, 0, box_width, box_height};
    ::DrawTextW(scratch_dc, text.data(), static_cast<int>(text.size()), &line_box,
              line_format | (style.top ? DT_TOP : DT_VCENTER));
  }
  // GDI may batch drawing, so it is flushed before the DIB bits are read directly.
  GdiFlush();

  const uint32_t alpha = argb >> 24, red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
  for (int y = 0; y < area_height; ++y) {
    uint32_t* row = bits_ + static_cast<size_t>(area.top + y) * width_ + area.left;
    const uint32_t* cover_row = scratch + static_cast<size_t>(y) * area_width;
    for (int x = 0; x < area_width; ++x) {
      const uint32_t c = cover_row[x];
      // Coverage is the brightest channel, because ClearType-style output can differ per channel.
      const uint32_t coverage = std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
      if (coverage == 0) continue;
      // Coverage scales the colour's alpha, and the colour is premultiplied by the result. Alpha
      // 255 at coverage 128 gives a = 128 and turns red 255 into 128.
      const uint32_t a = (alpha * coverage + 127) / 255;
      const uint32_t source =
          a << 24 | ((red * a + 127) / 255) << 16 | ((green * a + 127) / 255) << 8 | ((blue * a + 127) / 255);
      Blend(row[x], source);
    }
  }
  // The original objects are put back before the DC and the bitmap are deleted.
  SelectObject(scratch_dc, old_font);
  SelectObject(scratch_dc, old_bitmap);
  DeleteDC(scratch_dc);
  DeleteObject(scratch_bitmap);
}

void Canvas::RoundCorners(SIZE round) {
  if (!bits_ || round.cx <= 0 || round.cy <= 0) return;
  const RECT whole{0, 0, width_, height_};
  // A corner box is half the ellipse rounded up, capped at the buffer. Only pixels in those boxes
  // are visited, and those outside the curve are cleared to transparent.
  const int corner_width = std::min<int>(width_, (round.cx + 1) / 2);
  const int corner_height = std::min<int>(height_, (round.cy + 1) / 2);
  for (int y = 0; y < height_; ++y) {
    if (y >= corner_height && y < height_ - corner_height) continue;
    for (int x = 0; x < width_; ++x) {
      if (x >= corner_width && x < width_ - corner_width) continue;
      if (!InsideRounded(whole, round, x, y)) bits_[static_cast<size_t>(y) * width_ + x] = 0;
    }
  }
}

std::vector<std::wstring> WrapLines(HDC dc, std::wstring_view text, int width) {
  std::vector<std::wstring> lines;
  while (true) {
    // Text is split at line feeds and a trailing carriage return is dropped. An empty paragraph
    // still yields an empty line, so "a\n" gives two lines.
    const size_t feed = text.find(L'\n');
    std::wstring_view paragraph = text.substr(0, feed);
    if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.remove_suffix(1);
    if (paragraph.empty()) lines.emplace_back();
    while (!paragraph.empty()) {
      int fit = 0;
      SIZE extent{};
      // A failed measurement lets the whole paragraph stand as one line.
      if (!GetTextExtentExPointW(dc, paragraph.data(), static_cast<int>(paragraph.size()), std::max(width, 0), &fit,
                                 nullptr, &extent)) {
        fit = static_cast<int>(paragraph.size());
      }
      // At least one character is taken so the loop always advances: a width of 0 gives fit 0 and
      // cut 1.
      size_t cut = std::clamp<size_t>(fit, 1, paragraph.size());
      // When the cut already falls on a space, the break happens there unchanged.
      if (cut < paragraph.size() && paragraph[cut] != L' ') {
        // Break where a line may end: after a space, or next to CJK text.
        size_t at = cut;
        while (at > 0 && !(paragraph[at - 1] == L' ' || IsCjk(paragraph[at - 1]) || IsCjk(paragraph[at]))) --at;
        // With no break point found, the hard cut stays in the middle of the word.
        if (at > 0) cut = at;
      }
      std::wstring_view line = paragraph.substr(0, cut);
      while (!line.empty() && line.back() == L' ') line.remove_suffix(1);
      lines.emplace_back(line);
      paragraph.remove_prefix(cut);
      while (!paragraph.empty() && paragraph.front() == L' ') paragraph.remove_prefix(1);
    }
    if (feed == std::wstring_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

}  // namespace DuiLib
