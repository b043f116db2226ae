#include "toast.h"

#include "logger.h"

namespace {

// This build carries no toast library, so initialising it always fails; the
// window subsystem brings the library and shows the notifications.
bool InitializeToastLibrary() { return false; }

}  // namespace

void ShowToast(const std::wstring& first_line, const std::wstring& second_line) {
  static const bool ready = InitializeToastLibrary();
  if (!ready) Log("WinToast::initialize fail");
}
