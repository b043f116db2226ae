#include "kits/ui/control.h"

#include "foundation/text_encoding.h"
#include "kits/ui/attribute_values.h"
#include "kits/ui/container.h"
#include "kits/ui/control_host.h"
#include "kits/ui/rect_math.h"
#include "kits/ui/ui_resources.h"

namespace DuiLib {

std::string_view ControlKindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::kVerticalLayout: return "VerticalLayout";
    case ControlKind::kHorizontalLayout: return "HorizontalLayout";
    case ControlKind::kLabel: return "Label";
    case ControlKind::kButton: return "Button";
    case ControlKind::kOption: return "Option";
    case ControlKind::kEdit: return "Edit";
    case ControlKind::kProgress: return "Progress";
  }
  return "Control";
}

bool Control::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "name") {
    name_ = Utf8ToWide(value);
  } else if (name == "width" || name == "height") {
    const auto size = ParseInt(value);
    if (!size || *size < 0) return false;
    (name == "width" ? fixed_width_ : fixed_height_) = *size;
  } else if (name == "padding" || name == "pos" || name == "textpadding") {
    const auto rect = ParseRect(value);
    if (!rect) return false;
    (name == "padding" ? padding_ : name == "pos" ? float_pos_ : text_padding_) = *rect;
  } else if (name == "float" || name == "visible" || name == "enabled") {
    const auto flag = ParseBool(value);
    if (!flag) return false;
    (name == "float" ? floating_ : name == "visible" ? visible_ : enabled_) = *flag;
  } else if (name == "text") {
    text_ = Utf8ToWide(value);
  } else if (name == "textcolor") {
    const auto colour = ParseColour(value);
    if (!colour) return false;
    text_color_ = *colour;
  } else if (name == "font") {
    const auto font = ParseInt(value);
    if (!font) return false;
    font_ = *font;
  } else if (name == "bkimage") {
    bk_image_ = Utf8ToWide(value);
  } else {
    return false;
  }
  return true;
}

void Control::SetPos(const RECT& pos) {
  layout_pos_ = pos;
  pos_ = scale().ToDevice(pos);
}

const UiScale& Control::scale() const {
  static const UiScale kLayoutScale;
  return host_ ? host_->scale() : kLayoutScale;
}

void Control::SetPadding(const RECT& padding) {
  if (SameRect(padding, padding_)) return;
  padding_ = padding;
  NeedLayout();
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  NeedLayout();
}

bool Control::IsShown() const {
  for (const Control* control = this; control; control = control->parent_) {
    if (!control->visible_) return false;
  }
  return true;
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Invalidate();
}

void Control::SetText(std::wstring_view text) {
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

void Control::SetTextColor(uint32_t argb) {
  if (argb == text_color_) return;
  text_color_ = argb;
  Invalidate();
}

void Control::SetTextPadding(const RECT& padding) {
  if (SameRect(padding, text_padding_)) return;
  text_padding_ = padding;
  Invalidate();
}

void Control::SetBkImage(std::wstring_view image) {
  if (image == bk_image_) return;
  bk_image_ = image;
  Invalidate();
}

bool Control::SetTimer(UINT id, UINT elapse_ms) { return host_ && host_->SetTimer(this, id, elapse_ms); }

void Control::KillTimer(UINT id) {
  if (host_) host_->KillTimer(this, id);
}

void Control::Paint(Canvas& canvas, const RECT& clip) {
  PaintImage(canvas, bk_image_, pos_, clip);
  PaintText(canvas, clip);
}

void Control::Invalidate() {
  if (host_) host_->Invalidate();
}

void Control::NeedLayout() {
  if (host_) host_->NeedLayout();
}

void Control::PaintImage(Canvas& canvas, std::wstring_view image, const RECT& dest, const RECT& clip, SIZE round) {
  if (image.empty()) return;
  const UiScale& to = scale();
  auto& resources = UiResources::Instance();
  const auto picture = to.IsIdentity() || IsEmpty(dest)
                           ? resources.GetImage(image)
                           : resources.GetImage(image, SIZE{dest.right - dest.left, dest.bottom - dest.top});
  if (picture) canvas.DrawImage(*picture, dest, clip, to.ToDevice(round));
}

void Control::PaintText(Canvas& canvas, const RECT& clip) {
  if (text_.empty() || !host_) return;
  canvas.DrawTextIn(text_, scale().ToDevice(Deflate(layout_pos_, text_padding_)), host_->GetFont(font_), text_color_,
                    text_style_, clip);
}

}  // namespace DuiLib
