// The failure discipline of the clipboard writer: each failed step throws a
// ClipboardException naming the step and its Win32 error, and a ClipboardGuard
// armed on that path closes the clipboard and frees the text block that the
// clipboard has not taken over.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace base::clipboard {

class ClipboardException : public std::runtime_error {
 public:
  ClipboardException(const std::string& message, DWORD error_code)
      : std::runtime_error(message), error_code_(error_code) {}

  DWORD error_code() const { return error_code_; }

 private:
  DWORD error_code_;
};

// Set `opened` to OpenClipboard's result and `memory` to the block allocated
// for the text; clear `memory` once SetClipboardData has accepted it.
struct ClipboardGuard {
  ClipboardGuard() = default;
  ClipboardGuard(const ClipboardGuard&) = delete;
  ClipboardGuard& operator=(const ClipboardGuard&) = delete;
  ~ClipboardGuard();

  int opened = 0;
  HGLOBAL memory = nullptr;
};

}  // namespace base::clipboard
