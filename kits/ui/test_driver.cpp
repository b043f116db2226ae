/*
 * Drives a real window for tests, with system input and by reading the control tree. The mouse
 * helpers lay out the window, find a control's screen centre, raise the window to topmost and
 * store that point in g_mouse_at. They then send absolute mouse events at that point, so
 * ReleaseMouse acts wherever the last move or press went. Other helpers send key presses, render
 * the window to a PNG, dump each control's state recursively, and pump the thread's messages until
 * a condition holds or time runs out.
 */
#include "kits/ui/test_driver.h"

#include <fmt/format.h>

#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "kits/ui/button.h"
#include "kits/ui/container.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace DuiLib {
namespace {

// Where the driver last put the mouse. Every event carries that point: a
// cursor placed by a separate call can be moved back by the display's late
// report of an earlier placement, and a press would land there.
POINT g_mouse_at{};

// Absolute coordinates span 0 to 65535 across the primary screen, so x maps to x*65535/(width-1).
// On a 1920-wide screen, x=960 becomes 32785 (MulDiv rounds). MOUSEEVENTF_MOVE is always added, so
// each button event also carries the stored point.
bool SendMouse(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input.mi.dx = MulDiv(g_mouse_at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input.mi.dy = MulDiv(g_mouse_at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  return SendInput(1, &input, sizeof(input)) == 1;
}

// The {:{}} field pads an empty string to depth*2 spaces for the indent, and containers recurse at
// depth+1. "selected" is 0 for anything that is not an Option.
void DumpControl(const Control& control, int depth, std::string& out) {
  const RECT& r = control.GetPos();
  const auto* option = dynamic_cast<const Option*>(&control);
  out += fmt::format("{:{}}{} \"{}\" [{},{},{},{}] visible={:d} enabled={:d} hot={:d} pushed={:d} selected={:d} text=\"{}\"\n",
                     "", depth * 2, ControlKindName(control.kind()), WideToUtf8(control.GetName()), r.left, r.top,
                     r.right, r.bottom, control.IsVisible(), control.IsEnabled(), control.IsHot(), control.IsPushed(),
                     option && option->IsSelected(), WideToUtf8(control.GetText()));
  if (const auto* container = dynamic_cast<const Container*>(&control)) {
    for (size_t i = 0; i < container->GetCount(); ++i) DumpControl(*container->GetItemAt(i), depth + 1, out);
  }
}

// Output callback for stb's PNG writer: context is the byte vector, and each chunk is appended in
// the order written.
void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::optional<POINT> ControlCentreOnScreen(WindowImplBase& window, std::wstring_view name) {
  const Control* control = window.FindControl<Control>(name);
  if (!window.GetHWND() || !control || !control->IsShown()) return std::nullopt;
  // Layout runs before the rectangle is read, so the position reflects the current layout.
  window.controls().EnsureLayout();
  const RECT& r = control->GetPos();
  // Integer halves: [634,16,650,32] gives (642,24), which is then converted from client to screen
  // coordinates.
  POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(window.GetHWND(), &centre);
  return centre;
}

bool MoveMouseTo(WindowImplBase& window, std::wstring_view name) {
  const auto centre = ControlCentreOnScreen(window, name);
  if (!centre) return false;
  // On top, so the input reaches this window; never another program's
  // window that covers the point all the same.
  const HWND hwnd = window.GetHWND();
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // If any other window is at the point, even one still above this topmost window, the call fails
  // before the cursor moves.
  if (WindowFromPoint(*centre) != hwnd) return false;
  g_mouse_at = *centre;
  // SetCursorPos places the cursor, and SendMouse with no button repeats the move as input, so the
  // window gets a mouse move there.
  return SetCursorPos(centre->x, centre->y) && SendMouse(0);
}

bool PressMouseOn(WindowImplBase& window, std::wstring_view name) {
  return MoveMouseTo(window, name) && SendMouse(MOUSEEVENTF_LEFTDOWN);
}

// Uses g_mouse_at as it stands, so it lands on the intended control only after MoveMouseTo or
// PressMouseOn.
bool ReleaseMouse() { return SendMouse(MOUSEEVENTF_LEFTUP); }

bool ClickControl(WindowImplBase& window, std::wstring_view name) {
  return PressMouseOn(window, name) && ReleaseMouse();
}

// Builds a down and an up event for each key, in order, and sends them all in one SendInput call,
// so no other input is interleaved. The foreground and focus requests are not checked.
bool TypeKeysInto(HWND window, std::initializer_list<WORD> keys) {
  SetForegroundWindow(window);
  SetFocus(window);
  std::vector<INPUT> inputs;
  for (const WORD key : keys) {
    for (const DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    }
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool SaveWindowPng(WindowImplBase& window, const std::wstring& path) {
  const SIZE size = window.controls().GetClientSize();
  Canvas canvas(size.cx, size.cy);
  if (!canvas.valid()) return false;
  window.Render(canvas);
  // Canvas pixels are treated as premultiplied ARGB, and each colour is divided back by alpha with
  // rounding. For example, a=128 and c=64 give (64*255+64)/128 = 128; zero alpha gives black.
  std::vector<uint8_t> rgba(static_cast<size_t>(size.cx) * size.cy * 4);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const uint32_t p = canvas.pixels()[i];
    const uint32_t a = p >> 24;
    const auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a ? (c * 255 + a / 2) / a : 0); };
    rgba[i * 4 + 0] = straight((p >> 16) & 0xFF);
    rgba[i * 4 + 1] = straight((p >> 8) & 0xFF);
    rgba[i * 4 + 2] = straight(p & 0xFF);
    rgba[i * 4 + 3] = static_cast<uint8_t>(a);
  }
  std::vector<uint8_t> png;
  // The row stride is width*4 bytes, because the rows are packed RGBA.
  if (!stbi_write_png_to_func(&AppendBytes, &png, size.cx, size.cy, 4, rgba.data(), size.cx * 4)) return false;
  // CREATE_ALWAYS replaces an existing file. The save succeeds only if every byte was written.
  ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.get(), png.data(), static_cast<DWORD>(png.size()), &written, nullptr) &&
         written == png.size();
}

std::string DumpControlTree(WindowImplBase& window) {
  std::string out;
  window.controls().EnsureLayout();
  // Leaves the string empty when the host has no root.
  if (const Control* root = window.controls().GetRoot()) DumpControl(*root, 0, out);
  return out;
}

bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms) {
  // The deadline uses the 64-bit tick count, so the 32-bit count's wraparound cannot cut the wait
  // short.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // done is checked right after the queue is drained, so a condition met by a just-dispatched
    // message is seen at once. It is checked before the timeout, so a final pass can still
    // succeed.
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Sleeps until input arrives or the deadline passes. MWMO_INPUTAVAILABLE also wakes for
    // messages already queued but not yet removed.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

}  // namespace DuiLib
