/*
 * A container owns its children and lays them out when it is positioned. SetPos first puts
 * floating children at their float rectangles offset from the container's top-left, then calls
 * LayoutChildren on the whole rectangle for the rest. VerticalLayout stacks children downwards and
 * HorizontalLayout left to right, with MainSizes giving each child's size along that axis. Paint
 * clips every child to the container's rectangle.
 */
#include "kits/ui/container.h"

#include <algorithm>

#include "kits/ui/control_host.h"
#include "kits/ui/rect_math.h"

namespace DuiLib {
namespace {

// Sizes along the layout's direction: fixed ones as given, the others an
// equal share of what is left after the fixed sizes and all paddings (the
// last of them takes the remainder of the division).
std::vector<int> MainSizes(const std::vector<Control*>& placed, int available, bool vertical) {
  int fixed_total = 0;
  int shared_count = 0;
  for (const Control* child : placed) {
    const RECT& pad = child->GetPadding();
    const int fixed = vertical ? child->GetFixedHeight() : child->GetFixedWidth();
    fixed_total += fixed + (vertical ? pad.top + pad.bottom : pad.left + pad.right);
    if (fixed == 0) ++shared_count;
  }
  // When fixed sizes and paddings exceed the space, the shared children get 0.
  const int rest = std::max(available - fixed_total, 0);
  std::vector<int> sizes;
  int shares_left = shared_count;
  int rest_left = rest;
  for (const Control* child : placed) {
    const int fixed = vertical ? child->GetFixedHeight() : child->GetFixedWidth();
    if (fixed != 0) {
      sizes.push_back(fixed);
      continue;
    }
    // With 100 available, 30 fixed and three shared children: the rest is 70, and the shares are
    // 23, 23 and then 24 for the last. Division only happens for shared children, so shared_count
    // is never 0 here.
    const int share = shares_left == 1 ? rest_left : rest / shared_count;
    sizes.push_back(share);
    rest_left -= share;
    --shares_left;
  }
  return sizes;
}

std::vector<Control*> Placed(const std::vector<std::unique_ptr<Control>>& children) {
  std::vector<Control*> placed;
  for (const auto& child : children) {
    // Hidden and floating children take no room in the flow.
    if (child->IsVisible() && !child->IsFloat()) placed.push_back(child.get());
  }
  return placed;
}

}  // namespace

Control* FindControlByName(Control* root, std::wstring_view name) {
  if (!root || name.empty()) return nullptr;
  // A depth-first search that returns the first match, the root included. An empty name matches
  // nothing.
  if (root->GetName() == name) return root;
  if (const auto* container = dynamic_cast<const Container*>(root)) {
    for (size_t i = 0; i < container->GetCount(); ++i) {
      if (Control* found = FindControlByName(container->GetItemAt(i), name)) return found;
    }
  }
  return nullptr;
}

void Container::Add(std::unique_ptr<Control> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void Container::SetPos(const RECT& pos) {
  Control::SetPos(pos);
  for (const auto& child : children_) {
    // For a container at left 100, top 50, a float rectangle {10,10,60,30} becomes
    // {110,60,160,80}.
    if (!child->IsVisible() || !child->IsFloat()) continue;
    const RECT& at = child->GetFloatPos();
    child->SetPos(RECT{pos.left + at.left, pos.top + at.top, pos.left + at.right, pos.top + at.bottom});
  }
  LayoutChildren(pos);
}

void Container::Paint(Canvas& canvas, const RECT& clip) {
  // Children are clipped to the container's rectangle, and nothing is drawn when it lies outside
  // the clip.
  const RECT inside = Intersect(clip, GetPos());
  if (IsEmpty(inside)) return;
  Control::Paint(canvas, inside);
  for (const auto& child : children_) {
    if (child->IsVisible()) child->Paint(canvas, inside);
  }
}

void VerticalLayout::LayoutChildren(const RECT& inner) {
  const auto placed = Placed(children());
  const auto heights = MainSizes(placed, inner.bottom - inner.top, true);
  int y = inner.top;
  for (size_t i = 0; i < placed.size(); ++i) {
    Control* child = placed[i];
    const RECT& pad = child->GetPadding();
    // Across the flow, a child uses its fixed width, or else fills the width minus its padding,
    // never below 0.
    const int width = child->GetFixedWidth() ? child->GetFixedWidth()
                                             : std::max<int>(inner.right - inner.left - pad.left - pad.right, 0);
    const int top = y + pad.top;
    child->SetPos(RECT{inner.left + pad.left, top, inner.left + pad.left + width, top + heights[i]});
    // The next child starts after this child's bottom padding.
    y = top + heights[i] + pad.bottom;
  }
}

void HorizontalLayout::LayoutChildren(const RECT& inner) {
  const auto placed = Placed(children());
  const auto widths = MainSizes(placed, inner.right - inner.left, false);
  int x = inner.left;
  for (size_t i = 0; i < placed.size(); ++i) {
    Control* child = placed[i];
    const RECT& pad = child->GetPadding();
    // Across the flow, a child uses its fixed height, or else fills the height minus its padding,
    // never below 0.
    const int height = child->GetFixedHeight() ? child->GetFixedHeight()
                                               : std::max<int>(inner.bottom - inner.top - pad.top - pad.bottom, 0);
    const int left = x + pad.left;
    child->SetPos(RECT{left, inner.top + pad.top, left + widths[i], inner.top + pad.top + height});
    // The next child starts after this child's right padding.
    x = left + widths[i] + pad.right;
  }
}

}  // namespace DuiLib
