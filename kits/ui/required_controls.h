// The controls a window's code cannot do without, named with the kind it
// expects. A window lists them once; they are checked when the window is
// built, so a skin that lacks one fails that window instead of crashing it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kits/ui/control.h"

namespace DuiLib {

struct RequiredControl {
  std::wstring_view name;
  std::string_view kind;
  bool (*matches)(const Control* control);
};

// The control `name` must exist and be a T (or derive from it).
template <typename T>
RequiredControl Require(std::wstring_view name) {
  return {name, T::kTypeName, [](const Control* control) { return dynamic_cast<const T*>(control) != nullptr; }};
}

// "<kind> <name>" for each requirement that the tree under `root` does not
// meet (absent, or of another kind).
std::vector<std::string> UnmetRequirements(Control* root, const std::vector<RequiredControl>& required);

}  // namespace DuiLib
