// The toolkit's one conversion between layout units and device pixels.
// Layouts, and every size the windows' code gives the toolkit (window sizes,
// paddings, text paddings, fonts), are in layout units: the pixels of a
// 96-DPI display. A window is laid out in those units and drawn in device
// pixels, the units times the system's DPI / 96, so it keeps its size on a
// display set to 125 %, 150 % or 200 %. At 96 DPI both are the same.
#pragma once

#include <windows.h>

namespace DuiLib {

class UiScale {
 public:
  static constexpr int kLayoutDpi = 96;

  UiScale() = default;
  // A DPI of 0 or below is taken as 96.
  explicit UiScale(int dpi) : dpi_(dpi > 0 ? dpi : kLayoutDpi) {}

  int dpi() const { return dpi_; }
  bool IsIdentity() const { return dpi_ == kLayoutDpi; }

  // Rounded to the nearest pixel; a rectangle's edges are converted one by
  // one, so rectangles that touch in layout units still touch.
  int ToDevice(int units) const { return IsIdentity() ? units : MulDiv(units, dpi_, kLayoutDpi); }
  RECT ToDevice(const RECT& units) const {
    return RECT{ToDevice(units.left), ToDevice(units.top), ToDevice(units.right), ToDevice(units.bottom)};
  }
  SIZE ToDevice(SIZE units) const { return SIZE{ToDevice(units.cx), ToDevice(units.cy)}; }
  int ToLayout(int pixels) const { return IsIdentity() ? pixels : MulDiv(pixels, kLayoutDpi, dpi_); }

 private:
  int dpi_ = kLayoutDpi;
};

// The horizontal DPI of the screen as the system gives it to this process
// (96 when it cannot be read). The installer declares itself DPI-aware, so
// this is the display's real setting.
int SystemDpi();

}  // namespace DuiLib
