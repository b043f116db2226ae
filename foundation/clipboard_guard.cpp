#include "foundation/clipboard_guard.h"

namespace base::clipboard {

ClipboardGuard::~ClipboardGuard() {
  if (opened) CloseClipboard();
  if (memory) GlobalFree(memory);
}

}  // namespace base::clipboard
