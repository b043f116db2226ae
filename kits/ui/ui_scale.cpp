#include "kits/ui/ui_scale.h"

namespace DuiLib {

int SystemDpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return UiScale::kLayoutDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : UiScale::kLayoutDpi;
}

}  // namespace DuiLib
