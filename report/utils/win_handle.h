// Scoped owners of the Windows handles the reporting library opens. The
// library stands alone (it links nothing of the installer), so it keeps this
// small owner of its own: a traits class per kind says what "no handle" is
// and how to close one.
#pragma once

#include <windows.h>

#include <utility>

namespace Trovel {

template <typename Traits>
class WinHandle {
 public:
  using Handle = typename Traits::Handle;

  WinHandle() = default;
  explicit WinHandle(Handle handle) : handle_(handle) {}
  ~WinHandle() { reset(); }

  WinHandle(WinHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::Invalid())) {}
  WinHandle& operator=(WinHandle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.handle_, Traits::Invalid()));
    return *this;
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return handle_ != Traits::Invalid(); }
  void reset(Handle handle = Traits::Invalid()) {
    if (valid()) Traits::Close(handle_);
    handle_ = handle;
  }
  // For APIs that hand the handle out through a pointer.
  Handle* receive() {
    reset();
    return &handle_;
  }

 private:
  Handle handle_ = Traits::Invalid();
};

// Files and devices from CreateFileW.
struct FileTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { CloseHandle(handle); }
};

// Events and other kernel objects whose failure value is NULL.
struct KernelTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { CloseHandle(handle); }
};

struct RegKeyTraits {
  using Handle = HKEY;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { RegCloseKey(handle); }
};

struct ModuleTraits {
  using Handle = HMODULE;
  static Handle Invalid() { return nullptr; }
  static void Close(Handle handle) { FreeLibrary(handle); }
};

using FileHandle = WinHandle<FileTraits>;
using KernelHandle = WinHandle<KernelTraits>;
using RegKey = WinHandle<RegKeyTraits>;
using Module = WinHandle<ModuleTraits>;

}  // namespace Trovel
