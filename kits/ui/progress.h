// A progress bar: its background image, then its fore image cut at the share
// of the bar that the value fills (min to max), with rounded ends when the
// layout asks for them ("borderround").
#pragma once

#include "kits/ui/label.h"

namespace DuiLib {

class Progress : public Label {
 public:
  static constexpr std::string_view kTypeName = "Progress";
  ControlKind kind() const override { return ControlKind::kProgress; }
  bool SetAttribute(std::string_view name, std::string_view value) override;

  int GetMinValue() const { return min_; }
  int GetMaxValue() const { return max_; }
  int GetValue() const { return value_; }
  // Kept within min and max.
  void SetValue(int value);
  const std::wstring& GetForeImage() const { return fore_image_; }

  void Paint(Canvas& canvas, const RECT& clip) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
  std::wstring fore_image_;
  SIZE border_round_{};
};

}  // namespace DuiLib
