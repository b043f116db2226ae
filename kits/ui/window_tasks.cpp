#include "kits/ui/window_tasks.h"

namespace DuiLib {

bool WindowTaskQueue::Post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!hwnd_ || !task) return false;
  if (!wake_posted_) {
    if (!PostMessageW(hwnd_, kRunWindowTasksMessage, 0, 0)) return false;
    wake_posted_ = true;
  }
  tasks_.push_back(std::move(task));
  return true;
}

void WindowTaskQueue::Open(HWND hwnd) {
  std::lock_guard lock(mutex_);
  hwnd_ = hwnd;
  wake_posted_ = false;
}

void WindowTaskQueue::Close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  hwnd_ = nullptr;
  dropped.swap(tasks_);
}

void WindowTaskQueue::RunPending() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    wake_posted_ = false;
  }
  for (auto& task : tasks) task();
}

}  // namespace DuiLib
