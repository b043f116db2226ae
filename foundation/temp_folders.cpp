#include "foundation/temp_folders.h"

#include <windows.h>

#include <array>
#include <filesystem>

#include "foundation/file_system.h"
#include "foundation/product_names.h"

namespace {

// Fixed names: these folders do not follow the product folder of MultiInst.
constexpr std::array<const wchar_t*, 8> kTempFolders = {
    L"", L"resources\\tips", L"install-resources", L"mode-maps", L"cache", L"boot-animation", L"caton", L"crash"};

}  // namespace

std::wstring GetUserTempFolder() {
  // The length asked first includes the terminating NUL; the second answer
  // does not. A folder that changed in between is not taken.
  const DWORD needed = GetTempPathW(0, nullptr);
  if (needed == 0) return {};
  std::wstring folder(needed, L'\0');
  const DWORD length = GetTempPathW(needed, folder.data());
  if (length == 0 || length >= needed) return {};
  folder.resize(length);
  if (!std::filesystem::path(folder).is_absolute()) return {};
  return folder;
}

std::wstring GetTempVendorDir() {
  const std::wstring temp = GetUserTempFolder();
  if (temp.empty()) return {};
  const std::wstring folder = (std::filesystem::path(temp) / product_names::kVendor).wstring();
  CreateDirectoriesIfMissing(folder);
  return folder;
}

std::wstring GetTempProductDir(TempFolder folder) {
  const wchar_t* name = folder >= 0 && folder < static_cast<int>(kTempFolders.size()) ? kTempFolders[folder] : L"";
  const std::wstring vendor = GetTempVendorDir();
  if (vendor.empty()) return {};
  const std::wstring path = (std::filesystem::path(vendor) / product_names::kProduct / name).wstring();
  CreateDirectoriesIfMissing(path);
  return path;
}
