#include "kits/ui/window_impl_base.h"

#include <windowsx.h>

#include <algorithm>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "kits/ui/ui_resources.h"

namespace DuiLib {
namespace {

// Wakes the window to draw again after its controls changed.
constexpr UINT kRepaintMessage = WM_APP + 0x3A1;

std::string WindowName(const wchar_t* class_name) { return WideToUtf8(class_name ? class_name : L""); }

}  // namespace

WindowImplBase::WindowImplBase() : tasks_(std::make_shared<WindowTaskQueue>()) {
  host_.SetInvalidateHandler([this] { ScheduleRepaint(); });
  host_.AddNotifier(this);
}

WindowImplBase::~WindowImplBase() {
  if (hwnd_) DestroyWindow(hwnd_);
  tasks_->Close();
}

bool WindowImplBase::RegisterWindowClass() const {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &WindowImplBase::WindowProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.lpszClassName = GetWindowClassName();
  return RegisterClassExW(&window_class) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND WindowImplBase::Create(HWND parent, std::wstring_view title, DWORD style, DWORD ex_style, int x, int y,
                            int width, int height) {
  if (hwnd_) return hwnd_;
  const std::string window = WindowName(GetWindowClassName());
  const std::wstring skin_file = GetSkinFile();
  const auto xml = UiResources::Instance().ReadSkinFile(skin_file);
  if (!xml) {
    Log("window {}: the skin has no layout {}; the window is not shown", window, WideToUtf8(skin_file));
    return nullptr;
  }
  std::string error;
  auto layout = BuildLayout(*xml, error);
  if (!layout) {
    Log("window {}: layout {} cannot be used ({}); the window is not shown", window, WideToUtf8(skin_file), error);
    return nullptr;
  }
  const auto unmet = UnmetRequirements(layout->root.get(), GetRequiredControls());
  for (const auto& missing : unmet) {
    Log("window {}: layout {} has no {}; the window is not shown", window, WideToUtf8(skin_file), missing);
  }
  if (!unmet.empty()) return nullptr;
  if (!RegisterWindowClass()) {
    Log("window {}: the window class cannot be registered ({})", window, GetLastError());
    return nullptr;
  }

  if (width == 0) width = layout->window.size.cx;
  if (height == 0) height = layout->window.size.cy;
  scale_ = UiResources::Instance().GetScale();
  pending_layout_ = std::move(layout);
  close_code_ = 0;
  const std::wstring caption(title);
  // Layered from the start: the window shows only what the back buffer
  // gives it, with per-pixel alpha.
  CreateWindowExW(ex_style | WS_EX_LAYERED, GetWindowClassName(), caption.c_str(), style, x, y,
                  scale_.ToDevice(width), scale_.ToDevice(height), parent, nullptr, GetModuleHandleW(nullptr), this);
  pending_layout_.reset();
  if (!hwnd_) Log("window {}: CreateWindowEx failed ({})", window, GetLastError());
  return hwnd_;
}

LRESULT CALLBACK WindowImplBase::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowImplBase* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<WindowImplBase*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<WindowImplBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCDESTROY) {
    const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->OnWindowGone();
    return result;
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  bool handled = false;
  LRESULT result = MessageHandler(message, wparam, lparam, handled);
  if (handled) return result;
  if (HandleBuiltInMessage(message, wparam, lparam, result)) return result;
  result = HandleCustomMessage(message, wparam, lparam, handled);
  if (handled) return result;
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool WindowImplBase::HandleBuiltInMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  switch (message) {
    case WM_CREATE: {
      if (!pending_layout_) {
        result = -1;
        return true;
      }
      BuiltLayout layout = std::move(*pending_layout_);
      skin_ = layout.window;
      host_.Attach(hwnd_, std::move(layout.root), std::move(layout.fonts), scale_);
      RECT client{};
      GetClientRect(hwnd_, &client);
      host_.SetClientSize(SIZE{client.right, client.bottom});
      tasks_->Open(hwnd_);
      InitWindow();
      PaintNow();
      return true;
    }
    case WM_CLOSE: {
      bool handled = false;
      result = OnClose(message, wparam, lparam, handled);
      if (handled) return true;
      close_code_ = static_cast<UINT>(wparam);
      // The owner is enabled before the box goes, so it becomes active again.
      if (modal_owner_) EnableWindow(modal_owner_, TRUE);
      DestroyWindow(hwnd_);
      result = 0;
      return true;
    }
    case WM_DESTROY:
      tasks_->Close();
      return true;
    case WM_NCCALCSIZE:
      // No frame: the client area is the whole window.
      return true;
    case WM_NCACTIVATE:
      result = TRUE;
      return true;
    case WM_NCPAINT:
    case WM_ERASEBKGND:
      result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd_, &paint);
      EndPaint(hwnd_, &paint);
      return true;
    }
    case WM_SIZE:
      host_.SetClientSize(SIZE{LOWORD(lparam), HIWORD(lparam)});
      return true;
    case WM_NCHITTEST: {
      POINT client = point;
      ScreenToClient(hwnd_, &client);
      const SIZE size = host_.GetClientSize();
      const RECT caption = scale_.ToDevice(skin_.caption);
      const RECT strip{caption.left, caption.top, size.cx - caption.right, caption.bottom};
      result = PtInRect(&strip, client) && !host_.FindClickableAt(client) ? HTCAPTION : HTCLIENT;
      return true;
    }
    case WM_MOUSEMOVE:
      host_.OnMouseMove(point);
      return true;
    case WM_MOUSELEAVE:
      host_.OnMouseLeave();
      return true;
    case WM_LBUTTONDOWN:
      host_.OnButtonDown(point);
      return true;
    case WM_LBUTTONUP:
      host_.OnButtonUp(point);
      return true;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lparam) != hwnd_) host_.OnCaptureLost();
      return true;
    case WM_TIMER:
      return host_.OnTimer(wparam);
    case kRepaintMessage:
      repaint_posted_ = false;
      PaintNow();
      return true;
    case kRunWindowTasksMessage:
      tasks_->RunPending();
      return true;
    default:
      return false;
  }
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::MessageHandler(UINT message, WPARAM wparam, LPARAM, bool& handled) {
  if (message == WM_KEYDOWN && (wparam == VK_ESCAPE || wparam == VK_RETURN)) handled = true;
  return 0;
}

void WindowImplBase::OnWindowGone() {
  tasks_->Close();
  host_.ReleaseWindow();
  hwnd_ = nullptr;
  repaint_posted_ = false;
}

void WindowImplBase::ShowWindow(bool show, bool take_focus) {
  if (!hwnd_) return;
  // A layered window has no pixels until its first update: shown before it,
  // it would appear empty and let the first clicks fall through it.
  if (show && !IsWindowVisible(hwnd_)) PaintNow();
  ::ShowWindow(hwnd_, show ? (take_focus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT WindowImplBase::ShowModal() {
  if (!hwnd_) return 0;
  const HWND owner = GetWindow(hwnd_, GW_OWNER);
  modal_owner_ = owner;
  ShowWindow(true, true);
  if (owner) EnableWindow(owner, FALSE);
  MSG msg{};
  bool quit = false;
  while (hwnd_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      quit = got == 0;
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  modal_owner_ = nullptr;
  if (owner) {
    EnableWindow(owner, TRUE);
    SetFocus(owner);
  }
  // A quit request that ended the loop belongs to the outer loop too.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
  return close_code_;
}

void WindowImplBase::Close(UINT code) {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, code, 0);
}

void WindowImplBase::CenterWindow() {
  if (!hwnd_) return;
  RECT window{};
  GetWindowRect(hwnd_, &window);
  const int width = window.right - window.left, height = window.bottom - window.top;
  const HWND owner = GetWindow(hwnd_, GW_OWNER);
  const bool on_owner = owner && IsWindowVisible(owner) && !IsIconic(owner);
  MONITORINFO monitor{sizeof(monitor)};
  GetMonitorInfoW(MonitorFromWindow(on_owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  RECT area = work;
  if (on_owner) GetWindowRect(owner, &area);
  int x = area.left + (area.right - area.left - width) / 2;
  int y = area.top + (area.bottom - area.top - height) / 2;
  x = std::max<int>(work.left, std::min<int>(x, work.right - width));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowImplBase::SetIcon(UINT resource_id) {
  if (!hwnd_) return;
  const HINSTANCE instance = UiResources::Instance().GetInstance();
  const auto load = [&](int metric_x, int metric_y) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(resource_id), IMAGE_ICON,
                                         GetSystemMetrics(metric_x), GetSystemMetrics(metric_y),
                                         LR_DEFAULTCOLOR | LR_SHARED));
  };
  if (HICON big = load(SM_CXICON, SM_CYICON)) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (HICON small = load(SM_CXSMICON, SM_CYSMICON)) {
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
}

void WindowImplBase::ResizeClient(int width, int height) {
  if (!hwnd_) return;
  const int device_width = scale_.ToDevice(width), device_height = scale_.ToDevice(height);
  RECT window{};
  GetWindowRect(hwnd_, &window);
  MONITORINFO monitor{sizeof(monitor)};
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  // Only a window that would leave the work area moves, and only as far as it
  // must: one the user placed stays where it is otherwise.
  int x = window.left, y = window.top;
  if (x + device_width > work.right) x = std::max<int>(work.left, work.right - device_width);
  if (y + device_height > work.bottom) y = std::max<int>(work.top, work.bottom - device_height);
  SetWindowPos(hwnd_, nullptr, x, y, device_width, device_height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowImplBase::Render(Canvas& canvas) {
  host_.Render(canvas);
  canvas.RoundCorners(scale_.ToDevice(skin_.round_corner));
}

void WindowImplBase::ScheduleRepaint() {
  if (!hwnd_ || repaint_posted_) return;
  repaint_posted_ = PostMessageW(hwnd_, kRepaintMessage, 0, 0) != FALSE;
}

void WindowImplBase::PaintNow() {
  if (!hwnd_) return;
  const SIZE size = host_.GetClientSize();
  Canvas canvas(size.cx, size.cy);
  if (!canvas.valid()) return;
  Render(canvas);
  POINT origin{0, 0};
  SIZE extent = size;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  UpdateLayeredWindow(hwnd_, nullptr, nullptr, &extent, canvas.dc(), &origin, 0, &blend, ULW_ALPHA);
}

}  // namespace DuiLib
