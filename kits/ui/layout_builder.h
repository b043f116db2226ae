// Builds a window's control tree from a skin layout: one "Window" element
// (size, caption strip, rounded corners) with its "Font" definitions and one
// tree of layouts and controls. Attributes the toolkit does not draw are
// ignored; an unreadable document, an unknown element or a tree deeper or
// larger than any skin needs is refused.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kits/ui/control.h"
#include "kits/ui/font_table.h"

namespace DuiLib {

struct WindowSkin {
  SIZE size{};          // initial client size
  RECT caption{};       // the drag strip: left and right insets, top, bottom
  SIZE round_corner{};  // corner ellipse width and height; 0 for square
};

struct BuiltLayout {
  WindowSkin window;
  FontTable fonts;
  std::unique_ptr<Control> root;
};

// The layout's tree, or nothing with the reason in `error`.
std::optional<BuiltLayout> BuildLayout(std::string_view xml, std::string& error);

}  // namespace DuiLib
