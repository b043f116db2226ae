// Text controls: a label (one line, or word-wrapped) and the edit, which the
// skin only shows disabled with drawn text (the install folder).
#pragma once

#include "kits/ui/control.h"

namespace DuiLib {

class Label : public Control {
 public:
  static constexpr std::string_view kTypeName = "Label";
  ControlKind kind() const override { return ControlKind::kLabel; }
  // Adds "align" (left, center, right), "valign" (top, center) and
  // "wordbreak" to the common attributes.
  bool SetAttribute(std::string_view name, std::string_view value) override;
};

class Edit : public Label {
 public:
  static constexpr std::string_view kTypeName = "Edit";
  ControlKind kind() const override { return ControlKind::kEdit; }
};

}  // namespace DuiLib
