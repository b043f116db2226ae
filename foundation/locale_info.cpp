/*
 * Reads the user's default locale codes with GetLocaleInfoW and falls back to the product's
 * default value when Windows gives none.
 */
#include "foundation/locale_info.h"

#include <windows.h>

#include "foundation/product_names.h"

namespace {

std::wstring UserLocaleInfo(LCTYPE type) {
  wchar_t buffer[MAX_PATH] = {};
  // A zero return means the call failed, so the buffer is not used.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, MAX_PATH) == 0) return product_names::kDefaultValue;
  return buffer;
}

}  // namespace

std::wstring GetUserRegion() { return UserLocaleInfo(LOCALE_SISO3166CTRYNAME); }

std::wstring GetUserLocale() { return UserLocaleInfo(LOCALE_SISO639LANGNAME) + L"-" + GetUserRegion(); }
