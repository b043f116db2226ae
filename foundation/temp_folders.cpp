#include "temp_folders.h"

#include <windows.h>

#include <array>
#include <filesystem>

#include "file_system.h"
#include "product_names.h"

namespace {

// Fixed names: these folders do not follow the product folder of MultiInst.
constexpr std::array<const wchar_t*, 8> kTempFolders = {
    L"", L"resources\\tips", L"install-resources", L"mode-maps", L"cache", L"boot-animation", L"caton", L"crash"};

std::filesystem::path UserTempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, length <= MAX_PATH ? length : 0);
}

}  // namespace

std::wstring GetTempVendorDir() {
  const std::wstring folder = (UserTempFolder() / product_names::kVendor).wstring();
  CreateDirectoriesIfMissing(folder);
  return folder;
}

std::wstring GetTempProductDir(TempFolder folder) {
  const wchar_t* name = folder >= 0 && folder < static_cast<int>(kTempFolders.size()) ? kTempFolders[folder] : L"";
  const std::wstring path =
      (std::filesystem::path(GetTempVendorDir()) / product_names::kProduct / name).wstring();
  CreateDirectoriesIfMissing(path);
  return path;
}
