/*
 * Button keeps normal, hot and pushed image paths, set from layout attributes or from setters that
 * repaint. Paint layers the background image, the image for the current state and then the text.
 * Option adds a selection and a selected image on top of Button. Attributes a class does not know
 * are passed on to its base class.
 */
#include "kits/ui/button.h"

#include "foundation/text_encoding.h"
#include "kits/ui/attribute_values.h"
#include "kits/ui/control_host.h"
#include "kits/ui/notify.h"

namespace DuiLib {

bool Button::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "normalimage") {
    normal_image_ = Utf8ToWide(value);
  } else if (name == "hotimage") {
    hot_image_ = Utf8ToWide(value);
  } else if (name == "pushedimage") {
    pushed_image_ = Utf8ToWide(value);
  } else {
    return Label::SetAttribute(name, value);
  }
  return true;
}

void Button::SetEnabled(bool enabled) {
  // Before the button is disabled, the host drops whatever mouse state it keeps for this button.
  if (!enabled && host()) host()->ForgetMouseStates(this);
  Label::SetEnabled(enabled);
}

void Button::SetNormalImage(std::wstring_view image) {
  normal_image_ = image;
  Invalidate();
}

void Button::SetHotImage(std::wstring_view image) {
  hot_image_ = image;
  Invalidate();
}

void Button::SetPushedImage(std::wstring_view image) {
  pushed_image_ = image;
  Invalidate();
}

const std::wstring& Button::StateImage() const {
  // The pushed image needs both pushed and hot, so it shows only while the mouse is still over the
  // button. An empty image falls back to the next state, ending at normal.
  if (IsEnabled() && IsPushed() && IsHot() && !pushed_image_.empty()) return pushed_image_;
  if (IsEnabled() && IsHot() && !hot_image_.empty()) return hot_image_;
  return normal_image_;
}

void Button::Paint(Canvas& canvas, const RECT& clip) {
  PaintImage(canvas, GetBkImage(), GetPos(), clip);
  PaintImage(canvas, StateImage(), GetPos(), clip);
  PaintText(canvas, clip);
}

void Button::Activate() {
  if (host()) host()->SendNotify(this, kNotifyClick);
}

bool Option::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "selectedimage") {
    selected_image_ = Utf8ToWide(value);
  } else if (name == "selected") {
    const auto flag = ParseBool(value);
    // A "selected" value other than "true" or "false" is refused and leaves the selection as it
    // was.
    if (!flag) return false;
    selected_ = *flag;
  } else {
    return Button::SetAttribute(name, value);
  }
  return true;
}

void Option::Selected(bool selected, bool notify) {
  // Setting the same value does nothing: no repaint and no "selectchanged".
  if (selected == selected_) return;
  selected_ = selected;
  Invalidate();
  if (notify && host()) host()->SendNotify(this, kNotifySelectChanged);
}

void Option::Activate() {
  // The click handler sees the selection as it was before the click.
  Button::Activate();
  // The click is reported even when disabled, but the selection toggles only on an enabled option.
  if (IsEnabled()) Selected(!selected_);
}

const std::wstring& Option::StateImage() const {
  // A selected image takes priority over hot and pushed.
  if (selected_ && !selected_image_.empty()) return selected_image_;
  return Button::StateImage();
}

}  // namespace DuiLib
