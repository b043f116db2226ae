// Driving the installer's windows from the test process as a person would:
// waiting for a window of the run to show and clicking points of it through
// real mouse input (the installer's windows have no frame, so a point of the
// window is a point of its client area).
#pragma once

#include <windows.h>

namespace e2e {

// The shown window of that class (and caption, when given); null when none
// shows within `timeout_ms`.
inline HWND WaitForShownWindow(const wchar_t* window_class, const wchar_t* caption = nullptr,
                               DWORD timeout_ms = 20000) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    HWND window = FindWindowW(window_class, caption);
    if (window && IsWindowVisible(window)) return window;
    if (GetTickCount64() >= deadline) return nullptr;
    Sleep(50);
  }
}

// Clicks (x, y) of the window. Every event carries the point itself: a
// cursor placed by a separate call can be moved back by the display's late
// report of an earlier placement, and the click would land there.
inline bool ClickAt(HWND window, int x, int y) {
  RECT frame{};
  if (!GetWindowRect(window, &frame)) return false;
  const LONG dx = MulDiv(frame.left + x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  const LONG dy = MulDiv(frame.top + y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  INPUT clicks[3] = {};
  const DWORD buttons[] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons[i];
    clicks[i].mi.dx = dx;
    clicks[i].mi.dy = dy;
  }
  return SendInput(3, clicks, sizeof(INPUT)) == 3;
}

// Where the controls of the skin's layouts lie in their windows.
// The main window's start card: the consent option and the install button.
inline constexpr POINT kAuthorizeOption{40, 438};
inline constexpr POINT kInstallButton{332, 305};
// The main window's close button.
inline constexpr POINT kCloseButton{642, 24};
// The message box's confirm button beside a cancel button, and alone.
inline constexpr POINT kBoxConfirmBesideCancel{268, 184};
inline constexpr POINT kBoxLoneConfirm{378, 184};

}  // namespace e2e
