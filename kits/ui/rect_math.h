// Small rectangle helpers shared by the layout and the drawing code.
#pragma once

#include <windows.h>

#include <algorithm>

namespace DuiLib {

inline RECT Intersect(const RECT& a, const RECT& b) {
  RECT out{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  out.right = std::max(out.right, out.left);
  out.bottom = std::max(out.bottom, out.top);
  return out;
}

inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// `rect` shrunk by the margins in `by` (left, top, right, bottom).
inline RECT Deflate(const RECT& rect, const RECT& by) {
  return RECT{rect.left + by.left, rect.top + by.top, rect.right - by.right, rect.bottom - by.bottom};
}

}  // namespace DuiLib
