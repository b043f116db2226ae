// The notification platform of one process: set up once, by the first toast,
// however many threads ask at the same time; then one toast per call. A set-up
// that failed is not tried again.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "src/toast/toast_runtime.h"

// The name and application user model id the installer's toasts carry.
std::wstring ToastApplicationId();

class ToastCenter {
 public:
  enum class Result { kShown, kNotReady, kShowFailed };

  explicit ToastCenter(ToastRuntime& runtime) : runtime_(runtime) {}
  ToastCenter(const ToastCenter&) = delete;
  ToastCenter& operator=(const ToastCenter&) = delete;

  // Callers are in a COM apartment.
  Result Show(std::wstring_view first_line, std::wstring_view second_line);

 private:
  bool Initialize();
  bool Present(const std::wstring& xml);

  ToastRuntime& runtime_;
  std::once_flag initialized_;
  bool ready_ = false;  // written only inside the once-only set-up
};
