// Messages that other threads post to the installer's main window, each
// carrying a heap copy of what it reports in wParam. The window takes
// ownership when it handles the message; a post that fails frees the copy.
#pragma once

#include <windows.h>

#include <memory>

namespace DuiLib {

// wParam: an install event of the install job.
inline constexpr UINT kInstallEventMessage = WM_USER + 16;
// wParam: an app-install state sent by the store.
inline constexpr UINT kAppInstallStateMessage = WM_USER + 17;
// wParam 0: the support-group settings are ready.
inline constexpr UINT kFeedbackConfigReadyMessage = WM_USER + 18;

// Posts `payload` with the message; false (and the payload freed) when the
// window does not take the post.
template <typename T>
bool PostOwned(HWND hwnd, UINT message, std::unique_ptr<T> payload) {
  if (!hwnd || !PostMessageW(hwnd, message, reinterpret_cast<WPARAM>(payload.get()), 0)) return false;
  payload.release();
  return true;
}

// The payload of a message posted with PostOwned, now owned by the caller.
template <typename T>
std::unique_ptr<T> TakePosted(WPARAM wparam) {
  return std::unique_ptr<T>(reinterpret_cast<T*>(wparam));
}

}  // namespace DuiLib
