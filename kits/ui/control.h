// The base of every element of a window's control tree: its name and kind,
// its placement in the parent layout (fixed size, padding, or a floating
// position), the rectangle the last layout gave it, and the state the code
// changes (visibility, enabled, text, text colour, background image, timers).
// Placements, paddings and the layout's rectangles are in layout units; the
// rectangle the control is drawn and clicked in is in device pixels (see
// ui_scale.h).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "kits/ui/canvas.h"
#include "kits/ui/ui_scale.h"

namespace DuiLib {

class Container;
class ControlHost;

enum class ControlKind { kVerticalLayout, kHorizontalLayout, kLabel, kButton, kOption, kEdit, kProgress };

// The layout element name of a kind ("VerticalLayout", "Button", ...).
std::string_view ControlKindName(ControlKind kind);

class Control {
 public:
  Control() = default;
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  static constexpr std::string_view kTypeName = "Control";
  virtual ControlKind kind() const = 0;

  const std::wstring& GetName() const { return name_; }
  Container* GetParent() const { return parent_; }

  // Applies one layout attribute; false when this kind has no such
  // attribute or the value cannot be read.
  virtual bool SetAttribute(std::string_view name, std::string_view value);

  // Placement: a fixed width or height (0: a share of what the parent has
  // left), the outer margin inside the parent, or a fixed rectangle
  // relative to the parent's top-left corner when floating.
  int GetFixedWidth() const { return fixed_width_; }
  int GetFixedHeight() const { return fixed_height_; }
  const RECT& GetPadding() const { return padding_; }
  void SetPadding(const RECT& padding);
  bool IsFloat() const { return floating_; }
  const RECT& GetFloatPos() const { return float_pos_; }

  // The rectangle in client coordinates that the last layout gave it, in
  // device pixels: where the control is drawn and where the mouse finds it.
  const RECT& GetPos() const { return pos_; }
  // The same rectangle in layout units.
  const RECT& GetLayoutPos() const { return layout_pos_; }
  // Places the control at a rectangle in layout units.
  virtual void SetPos(const RECT& pos);

  bool IsVisible() const { return visible_; }
  void SetVisible(bool visible);
  // Visible itself and inside visible containers.
  bool IsShown() const;
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  const std::wstring& GetText() const { return text_; }
  void SetText(std::wstring_view text);
  uint32_t GetTextColor() const { return text_color_; }
  void SetTextColor(uint32_t argb);
  const RECT& GetTextPadding() const { return text_padding_; }
  void SetTextPadding(const RECT& padding);
  int GetFont() const { return font_; }
  const std::wstring& GetBkImage() const { return bk_image_; }
  // A package image name or an absolute file path; empty clears it.
  void SetBkImage(std::wstring_view image);

  // A timer of this control; its "timer" notifications carry `id`. Ids
  // are per control. False when the control is not in a window.
  bool SetTimer(UINT id, UINT elapse_ms);
  void KillTimer(UINT id);

  // Whether the mouse can press and click it (buttons and options).
  virtual bool IsClickable() const { return false; }
  // Mouse states, set by the window from the mouse.
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }

  virtual void Paint(Canvas& canvas, const RECT& clip);

 protected:
  // A click completed on this control.
  virtual void Activate() {}
  void Invalidate();
  void NeedLayout();
  ControlHost* host() const { return host_; }
  // The window's scale; none outside a window.
  const UiScale& scale() const;
  // Draws a picture of the skin (or a file) into `dest` (device pixels), with
  // corners `round` in layout units; a window drawn at another scale than
  // the layout's gets the picture resampled smoothly to `dest`.
  void PaintImage(Canvas& canvas, std::wstring_view image, const RECT& dest, const RECT& clip, SIZE round = {});
  void PaintText(Canvas& canvas, const RECT& clip);

  TextStyle text_style_;

 private:
  friend class Container;
  friend class ControlHost;

  ControlHost* host_ = nullptr;
  Container* parent_ = nullptr;
  std::wstring name_;
  int fixed_width_ = 0;
  int fixed_height_ = 0;
  RECT padding_{};
  bool floating_ = false;
  RECT float_pos_{};
  RECT layout_pos_{};
  RECT pos_{};
  bool visible_ = true;
  bool enabled_ = true;
  std::wstring text_;
  uint32_t text_color_ = 0xFF000000;
  RECT text_padding_{};
  int font_ = -1;
  std::wstring bk_image_;
  bool hot_ = false;
  bool pushed_ = false;
};

}  // namespace DuiLib
