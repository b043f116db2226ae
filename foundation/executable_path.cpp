#include "foundation/executable_path.h"

#include <windows.h>

#include <filesystem>

// However long the path (one beyond MAX_PATH is not cut).
std::wstring ModuleFileName(HMODULE module) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring GetExePath() { return ModuleFileName(nullptr); }

std::wstring GetExeFileName() { return PathFileName(GetExePath()); }

std::wstring GetExeBaseName() {
  std::wstring name = PathFileName(GetExePath());
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.resize(dot);
  return name;
}

std::wstring GetCurrentModuleDir() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&GetCurrentModuleDir), &module)) {
    return {};
  }
  const std::wstring path = ModuleFileName(module);
  if (path.empty()) return {};
  return std::filesystem::path(path).parent_path().wstring();
}

std::wstring PathFileName(std::wstring_view path) {
  return std::filesystem::path(path).filename().wstring();
}
