// How controls tell their window what happened: a notification record sent
// to the window's INotifyUI, and the message filter through which a window
// sees its messages before the toolkit handles them.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace DuiLib {

class Control;

// A button or option was clicked (pressed and released over it).
inline constexpr std::wstring_view kNotifyClick = L"click";
// An option's selection changed; sent after the click that changed it.
inline constexpr std::wstring_view kNotifySelectChanged = L"selectchanged";
// A control's timer fired; wparam is the control's timer id.
inline constexpr std::wstring_view kNotifyTimer = L"timer";

struct Notification {
  std::wstring type;
  Control* sender = nullptr;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(Notification& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

class IMessageFilterUI {
 public:
  // Sees a window message first; setting `handled` keeps it from the rest.
  virtual LRESULT MessageHandler(UINT message, WPARAM wparam, LPARAM lparam, bool& handled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

}  // namespace DuiLib
