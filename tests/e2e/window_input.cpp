// Plays the user at the installer's windows from another program in the same
// Wine prefix, with real mouse input:
//   window_input find <class> <timeout ms>      prints "x y width height" of the
//                                               shown window of that class
//   window_input click <class> <x> <y>          clicks at client point (x, y)
//   window_input move <class> <x> <y>           moves the window's top left to
//                                               screen point (x, y), as a drag
//                                               of its caption would
//   window_input screen                         prints "width height" of the
//                                               primary monitor's work area
// Exit code 0 on success, 1 when no such window showed in time, 2 on bad use.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND FindShown(const wchar_t* window_class, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  do {
    HWND window = FindWindowW(window_class, nullptr);
    while (window) {
      if (IsWindowVisible(window)) return window;
      window = FindWindowExW(nullptr, window, window_class, nullptr);
    }
    Sleep(100);
  } while (GetTickCount64() < deadline);
  return nullptr;
}

bool SendMouse(DWORD flags, LONG x, LONG y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = static_cast<LONG>((x * 65535LL) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    input.mi.dy = static_cast<LONG>((y * 65535LL) / (GetSystemMetrics(SM_CYSCREEN) - 1));
  }
  return SendInput(1, &input, sizeof(input)) == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"screen") {
    MONITORINFO monitor{sizeof(monitor)};
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) return 1;
    std::printf("%ld %ld\n", monitor.rcWork.right - monitor.rcWork.left, monitor.rcWork.bottom - monitor.rcWork.top);
    return 0;
  }
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  const wchar_t* window_class = argv[2];
  if (command == L"find" && argc == 4) {
    HWND window = FindShown(window_class, wcstoul(argv[3], nullptr, 10));
    if (!window) return 1;
    RECT rect{};
    GetWindowRect(window, &rect);
    std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return 0;
  }
  if (command == L"click" && argc == 5) {
    HWND window = FindShown(window_class, 5000);
    if (!window) return 1;
    POINT point{static_cast<LONG>(wcstol(argv[3], nullptr, 10)), static_cast<LONG>(wcstol(argv[4], nullptr, 10))};
    ClientToScreen(window, &point);
    SetForegroundWindow(window);
    if (!SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, point.x, point.y)) return 1;
    Sleep(100);
    // The buttons' events carry the point too: the display's late report of
    // an earlier cursor position could otherwise move the click there.
    constexpr DWORD kAt = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    if (!SendMouse(kAt | MOUSEEVENTF_LEFTDOWN, point.x, point.y)) return 1;
    Sleep(50);
    return SendMouse(kAt | MOUSEEVENTF_LEFTUP, point.x, point.y) ? 0 : 1;
  }
  if (command == L"move" && argc == 5) {
    HWND window = FindShown(window_class, 5000);
    if (!window) return 1;
    const int x = static_cast<int>(wcstol(argv[3], nullptr, 10)), y = static_cast<int>(wcstol(argv[4], nullptr, 10));
    return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
  }
  return 2;
}
