// Clickable controls. A button shows its normal, hot (mouse over) or pushed
// image over its background and reports "click" when the mouse is released
// over the control it was pressed on. An option is a button with a
// selection: a click is reported first, then the selection toggles and
// "selectchanged" follows.
#pragma once

#include "kits/ui/label.h"

namespace DuiLib {

class Button : public Label {
 public:
  static constexpr std::string_view kTypeName = "Button";
  // A button's text is centred unless the layout says otherwise.
  Button() { text_style_.align = TextStyle::Align::kCenter; }
  ControlKind kind() const override { return ControlKind::kButton; }
  bool SetAttribute(std::string_view name, std::string_view value) override;
  bool IsClickable() const override { return true; }
  void SetEnabled(bool enabled) override;

  const std::wstring& GetNormalImage() const { return normal_image_; }
  const std::wstring& GetHotImage() const { return hot_image_; }
  const std::wstring& GetPushedImage() const { return pushed_image_; }
  void SetNormalImage(std::wstring_view image);
  void SetHotImage(std::wstring_view image);
  void SetPushedImage(std::wstring_view image);

  void Paint(Canvas& canvas, const RECT& clip) override;

 protected:
  void Activate() override;
  // The image for the current state; the option puts its selection first.
  virtual const std::wstring& StateImage() const;

 private:
  std::wstring normal_image_;
  std::wstring hot_image_;
  std::wstring pushed_image_;
};

class Option : public Button {
 public:
  static constexpr std::string_view kTypeName = "Option";
  ControlKind kind() const override { return ControlKind::kOption; }
  bool SetAttribute(std::string_view name, std::string_view value) override;

  bool IsSelected() const { return selected_; }
  // Changes the selection; when it changed and `notify` is set, sends
  // "selectchanged".
  void Selected(bool selected, bool notify = true);
  const std::wstring& GetSelectedImage() const { return selected_image_; }

 protected:
  void Activate() override;
  const std::wstring& StateImage() const override;

 private:
  bool selected_ = false;
  std::wstring selected_image_;
};

}  // namespace DuiLib
