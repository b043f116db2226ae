#include "foundation/window_front.h"

void BringWindowToFront(HWND window) {
  ShowWindow(window, SW_SHOW);
  const DWORD own_thread = GetCurrentThreadId();
  HWND foreground = GetForegroundWindow();
  const DWORD foreground_thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool attached = foreground && foreground_thread != 0 && foreground_thread != own_thread &&
                        AttachThreadInput(own_thread, foreground_thread, TRUE);
  if (attached) {
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOOWNERZORDER;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  }
  SetForegroundWindow(window);
  SetFocus(window);
  if (attached) AttachThreadInput(own_thread, foreground_thread, FALSE);
}
