// The base of the installer's skinned windows. A subclass names its window
// class, its layout in the skin package and the controls its code needs;
// the base builds the control tree when the window is created (or refuses
// to create it, with the reason logged), and gives the window what every
// one of them has: no frame, the caption strip as the drag area, rounded
// corners, per-pixel alpha drawn in one piece from a back buffer, Escape
// and Return that do nothing, a modal loop that returns the close code,
// centring, the program's icon, control timers and tasks run on the window
// thread for other threads. A window is drawn at the scale of the system's
// DPI when it is made; the sizes its code gives (window sizes, paddings)
// are in layout units, as the layout's own. Everything but the task queue is
// used on the window's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kits/ui/control_host.h"
#include "kits/ui/layout_builder.h"
#include "kits/ui/notify.h"
#include "kits/ui/required_controls.h"
#include "kits/ui/window_tasks.h"

namespace DuiLib {

class WindowImplBase : public INotifyUI, public IMessageFilterUI {
 public:
  WindowImplBase();
  virtual ~WindowImplBase();
  WindowImplBase(const WindowImplBase&) = delete;
  WindowImplBase& operator=(const WindowImplBase&) = delete;

  // Creates the window from the layout named by GetSkinFile, at the screen
  // position x, y (device pixels), with a client size of width x height in
  // layout units; a width or height of 0 takes the layout's size. Null, with
  // no window made and the reason logged, when the skin has no such layout,
  // the layout cannot be read or lacks one of GetRequiredControls.
  HWND Create(HWND parent, std::wstring_view title, DWORD style, DWORD ex_style, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int width = 0, int height = 0);
  HWND GetHWND() const { return hwnd_; }

  void ShowWindow(bool show = true, bool take_focus = true);
  // Shows the window and runs its messages until it is destroyed; the owner
  // is disabled meanwhile and enabled and focused again before it returns.
  // Returns the close code: the code of the close request that closed the
  // window, 0 for any other close, 0 at once when there is no window.
  UINT ShowModal();
  // Asks the window to close (a posted WM_CLOSE carrying the code).
  void Close(UINT code = 0);
  // Centres on the owner when it is shown, else on the work area.
  void CenterWindow();
  // Large and small icons from the program's icon resource.
  void SetIcon(UINT resource_id);
  // A client size in layout units. A window that would then reach past its
  // monitor's work area moves back into it (up and left, as the centring
  // places it), and stays at its top left where it cannot fit.
  void ResizeClient(int width, int height);

  // The control of that name if it is a T (or derives from it), else null.
  template <typename T>
  T* FindControl(std::wstring_view name) const {
    return dynamic_cast<T*>(host_.FindControl(name));
  }

  // Runs `task` on the window's thread; from any thread. False when the
  // window is gone. The queue itself may be kept by threads that can
  // outlive the window.
  bool RunOnWindowThread(std::function<void()> task) { return tasks_->Post(std::move(task)); }
  std::shared_ptr<WindowTaskQueue> GetTaskQueue() const { return tasks_; }

  ControlHost& controls() { return host_; }
  const WindowSkin& skin() const { return skin_; }
  // The scale the window is drawn at, fixed when it is made.
  const UiScale& scale() const { return scale_; }
  // Draws the window as it shows now (tree, then rounded corners).
  void Render(Canvas& canvas);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  // The layout's member name in the skin package.
  virtual std::wstring GetSkinFile() = 0;
  virtual std::vector<RequiredControl> GetRequiredControls() const { return {}; }
  // After the tree is built, during WM_CREATE.
  virtual void InitWindow() {}
  // WM_CLOSE: leaving `handled` false lets the window close.
  virtual LRESULT OnClose(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  // Every message the toolkit does not handle itself.
  virtual LRESULT HandleCustomMessage(UINT message, WPARAM wparam, LPARAM lparam, bool& handled);
  // Swallows Escape and Return.
  LRESULT MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) override;
  // The toolkit itself does nothing with notifications.
  void Notify(Notification& msg) override {}

  virtual LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool RegisterWindowClass() const;
  bool HandleBuiltInMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result);
  void ScheduleRepaint();
  void PaintNow();
  void OnWindowGone();

  HWND hwnd_ = nullptr;
  ControlHost host_;
  WindowSkin skin_;
  UiScale scale_;
  std::optional<BuiltLayout> pending_layout_;
  std::shared_ptr<WindowTaskQueue> tasks_;
  HWND modal_owner_ = nullptr;
  UINT close_code_ = 0;
  bool repaint_posted_ = false;
};

}  // namespace DuiLib
