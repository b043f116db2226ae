// Drives a window as a person would, for tests: moves the real mouse to a
// control by name and presses or clicks it (input the system delivers like
// any other), draws the window into a PNG file, and describes the control
// tree with each control's kind, rectangle and states. Used on the window's
// thread; the input arrives as that thread processes its messages.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "kits/ui/window_impl_base.h"

namespace DuiLib {

// The centre of a shown control, in screen coordinates.
std::optional<POINT> ControlCentreOnScreen(WindowImplBase& window, std::wstring_view name);

// Raises the window to the top and moves the cursor to the control's
// centre; false when the control is not shown, another window still covers
// it, or the input was refused.
bool MoveMouseTo(WindowImplBase& window, std::wstring_view name);
// As MoveMouseTo, then presses the left button there.
bool PressMouseOn(WindowImplBase& window, std::wstring_view name);
// Releases the left button where the driver last put the mouse.
bool ReleaseMouse();
// Moves, presses and releases: a click at the control's centre.
bool ClickControl(WindowImplBase& window, std::wstring_view name);
// Brings the window to the front with the keyboard focus, then presses and
// releases each key in turn.
bool TypeKeysInto(HWND window, std::initializer_list<WORD> keys);

// Draws the window as it shows now into a PNG (straight alpha).
bool SaveWindowPng(WindowImplBase& window, const std::wstring& path);

// One line per control, indented by depth:
//   Button "close_btn" [634,16,650,32] visible=1 enabled=1 hot=0 pushed=0 selected=0 text=""
std::string DumpControlTree(WindowImplBase& window);

// Processes this thread's messages until `done` is true (true) or the time
// runs out (false); waits for messages rather than polling.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms);

}  // namespace DuiLib
