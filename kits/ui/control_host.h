// The live side of one window's control tree: finds controls by name, lays
// the tree out for the client size, draws it, turns the mouse into hot and
// pushed states and clicks, runs the controls' timers and hands every
// notification to the window. It holds the window's scale: the tree is laid
// out in layout units and drawn and hit-tested in device pixels (client
// sizes and mouse points are device pixels). Used on the window's thread
// only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "kits/ui/control.h"
#include "kits/ui/font_table.h"
#include "kits/ui/notify.h"

namespace DuiLib {

class ControlHost {
 public:
  ControlHost() = default;
  ~ControlHost();
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  // Takes the tree and the fonts of a built layout for the window, drawn at
  // `scale`.
  void Attach(HWND hwnd, std::unique_ptr<Control> root, FontTable fonts, const UiScale& scale = UiScale());
  // Stops the timers and drops the tree.
  void Detach();
  // The window is gone: stops the timers and forgets the mouse, but keeps
  // the tree, so the window's code may still read its controls.
  void ReleaseWindow();

  HWND hwnd() const { return hwnd_; }
  Control* GetRoot() const { return root_.get(); }
  // The first control of that name in tree order, or null.
  Control* FindControl(std::wstring_view name) const;
  HFONT GetFont(int id) const { return fonts_.Get(id); }
  const FontTable& fonts() const { return fonts_; }
  const UiScale& scale() const { return scale_; }

  // Called whenever the window must be drawn again.
  void SetInvalidateHandler(std::function<void()> handler) { on_invalidate_ = std::move(handler); }
  void SetClientSize(SIZE size);
  SIZE GetClientSize() const { return size_; }
  void NeedLayout();
  void Invalidate();
  // Lays the tree out when something changed since the last layout.
  void EnsureLayout();
  void Render(Canvas& canvas);

  // The visible clickable control at a client point, enabled or not.
  Control* FindClickableAt(POINT point);
  void OnMouseMove(POINT point);
  void OnMouseLeave();
  void OnButtonDown(POINT point);
  void OnButtonUp(POINT point);
  void OnCaptureLost();
  // Clears the hot and pushed states of a control the mouse may not use.
  void ForgetMouseStates(Control* control);

  bool SetTimer(Control* control, UINT id, UINT elapse_ms);
  void KillTimer(Control* control, UINT id);
  // A WM_TIMER of the window; false when it is not a control's timer.
  bool OnTimer(UINT_PTR timer);

  void AddNotifier(INotifyUI* notifier);
  void SendNotify(Control* sender, std::wstring_view type, WPARAM wparam = 0, LPARAM lparam = 0);

 private:
  static void AssignHost(Control* control, ControlHost* host);
  void SetHot(Control* control);

  HWND hwnd_ = nullptr;
  std::unique_ptr<Control> root_;
  FontTable fonts_;
  UiScale scale_;
  SIZE size_{};
  bool layout_needed_ = true;
  std::function<void()> on_invalidate_;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  bool tracking_leave_ = false;
  std::map<std::pair<Control*, UINT>, UINT_PTR> timers_;
  UINT_PTR next_timer_ = 1;
  std::vector<INotifyUI*> notifiers_;
};

}  // namespace DuiLib
