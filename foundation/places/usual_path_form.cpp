/*
 * Drops the long-path prefix only from a drive-letter path that stays under MAX_PATH characters,
 * so "\\?\C:\x" becomes "C:\x", while "\\?\UNC\..." or longer paths keep their prefix.
 */
#include "foundation/places/usual_path_form.h"

#include <windows.h>

namespace {

constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

}  // namespace

std::wstring UsualPathForm(std::wstring_view final_path) {
  if (!final_path.starts_with(kLongPathPrefix)) return std::wstring(final_path);
  const std::wstring_view plain = final_path.substr(kLongPathPrefix.size());
  const bool drive = plain.size() > 2 && plain[1] == L':' && plain[2] == L'\\';
  return std::wstring(drive && plain.size() < MAX_PATH ? plain : final_path);
}
