// Controls that hold others: the vertical and horizontal layouts of the
// skin. A layout stacks its visible children along its direction with their
// fixed sizes and paddings; children without a fixed size share what is
// left equally; hidden children take no space; floating children sit at
// their own rectangle relative to the layout's top-left corner.
#pragma once

#include <memory>
#include <vector>

#include "kits/ui/control.h"

namespace DuiLib {

class Container : public Control {
 public:
  static constexpr std::string_view kTypeName = "Container";
  void Add(std::unique_ptr<Control> child);
  size_t GetCount() const { return children_.size(); }
  Control* GetItemAt(size_t index) const { return index < children_.size() ? children_[index].get() : nullptr; }

  void SetPos(const RECT& pos) override;
  void Paint(Canvas& canvas, const RECT& clip) override;

 protected:
  // Places the children that are visible and not floating.
  virtual void LayoutChildren(const RECT& inner) = 0;
  const std::vector<std::unique_ptr<Control>>& children() const { return children_; }

 private:
  std::vector<std::unique_ptr<Control>> children_;
};

class VerticalLayout : public Container {
 public:
  static constexpr std::string_view kTypeName = "VerticalLayout";
  ControlKind kind() const override { return ControlKind::kVerticalLayout; }

 protected:
  void LayoutChildren(const RECT& inner) override;
};

class HorizontalLayout : public Container {
 public:
  static constexpr std::string_view kTypeName = "HorizontalLayout";
  ControlKind kind() const override { return ControlKind::kHorizontalLayout; }

 protected:
  void LayoutChildren(const RECT& inner) override;
};

}  // namespace DuiLib

namespace DuiLib {

// The first control of that name in the tree under `root`, in tree order.
Control* FindControlByName(Control* root, std::wstring_view name);

}  // namespace DuiLib
