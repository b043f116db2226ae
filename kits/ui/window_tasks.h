// Work that other threads hand to a window's thread. A thread posts a task;
// the queue wakes the window with one private message and the window runs
// every queued task in order on its own thread. The queue is shared, so a
// thread may keep it past the window: once the window is gone, posting
// fails and the task is dropped.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace DuiLib {

// The private message that wakes a window to run its queued tasks.
inline constexpr UINT kRunWindowTasksMessage = WM_APP + 0x3A0;

class WindowTaskQueue {
 public:
  // Any thread. False when the window is gone (or cannot be woken).
  bool Post(std::function<void()> task);

  // The window's side: open for a window, close when it goes, run on wake.
  void Open(HWND hwnd);
  void Close();
  void RunPending();

 private:
  std::mutex mutex_;
  HWND hwnd_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  bool wake_posted_ = false;
};

}  // namespace DuiLib
