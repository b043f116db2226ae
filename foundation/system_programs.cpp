#include "foundation/system_programs.h"

#include <windows.h>

std::wstring SystemProgramPath(std::wstring_view relative_path) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  std::wstring path(folder, length);
  if (path.back() != L'\\') path.push_back(L'\\');
  return path.append(relative_path);
}
