#include "foundation/places/temp_folders.h"

#include <windows.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "foundation/places/acting_as_user.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/product_names.h"
#include "foundation/text_encoding.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/usual_path_form.h"

namespace {

// Fixed names: these folders do not follow the product folder of MultiInst.
constexpr std::array<const wchar_t*, 8> kTempFolders = {
    L"", L"resources\\tips", L"install-resources", L"mode-maps", L"cache", L"boot-animation", L"caton", L"crash"};

// A folder held for the rest of the process, with the temporary folder it
// was found below: another temporary folder (a changed TMP) holds anew.
struct TempFolderHold {
  std::wstring user_temp;
  HeldFolder folder;
};

struct TempFolderHolds {
  std::mutex mutex;
  TempFolderHold vendor;
  std::array<TempFolderHold, kTempFolders.size()> product;
};

TempFolderHolds& Holds() {
  // Never destroyed: the logger and detached threads use the folders while
  // the process exits.
  static TempFolderHolds* holds = new TempFolderHolds;
  return *holds;
}

// What stands in the chain where a folder belongs and is not one (a link, a
// junction, a file) is not ours: it is removed as itself (never what it
// names) by handle from its held parent, so the folder can be made in its
// place. Where the system does not show a link as one (Wine), it stays and
// the chain is not used.
void RemoveFirstObstacleOnTheWay(const std::wstring& temp, const std::wstring& sub_path) {
  for (size_t end = sub_path.find(L'\\');; end = sub_path.find(L'\\', end + 1)) {
    const std::wstring prefix = sub_path.substr(0, end);
    HeldFolder folder;
    const DWORD error = HoldFolderBelow(temp, prefix, FolderCreation::kExistingOnly, folder);
    if (error == kErrorLinkInFolderPath || error == ERROR_DIRECTORY) {
      const size_t name_start = prefix.rfind(L'\\');
      HeldFolder parent;
      const std::wstring above = name_start == std::wstring::npos ? L"" : prefix.substr(0, name_start);
      if (HoldFolderBelow(temp, above, FolderCreation::kExistingOnly, parent) != ERROR_SUCCESS) return;
      const std::wstring name = prefix.substr(name_start == std::wstring::npos ? 0 : name_start + 1);
      if (const DWORD removal = RemoveFolderEntry(ViewOf(parent), name)) {
        Log("temporary folder: {} in the way not removed, native code: {}", WideToUtf8(prefix), removal);
      }
      return;
    }
    if (error != ERROR_SUCCESS || end == std::wstring::npos) return;
  }
}

// Holds the chain, making what is missing. The user's temporary folder is
// the user's: this runs with the user's own rights (ActingAsUser), so the
// folders are the user's and a link no check saw leads only where the user
// could write anyway.
DWORD HoldChain(const std::wstring& temp, const std::wstring& sub_path, FolderCreation creation, HeldFolder& folder) {
  const ActingAsUser as_user;
  ProbeUserWork("temporary folders");
  DWORD error = HoldFolderBelow(temp, sub_path, creation, folder);
  if (creation == FolderCreation::kCreateMissing && (error == kErrorLinkInFolderPath || error == ERROR_DIRECTORY)) {
    RemoveFirstObstacleOnTheWay(temp, sub_path);
    error = HoldFolderBelow(temp, sub_path, creation, folder);
  }
  return error;
}

std::wstring HeldPath(TempFolderHold& hold, const std::wstring& sub_path) {
  const std::wstring temp = GetUserTempFolder();
  if (temp.empty()) return {};
  std::lock_guard lock(Holds().mutex);
  if (!hold.folder || hold.user_temp != temp) {
    HeldFolder folder;
    if (const DWORD error = HoldChain(temp, sub_path, FolderCreation::kCreateMissing, folder)) {
      Log("temporary folder not used, folder: {}, native code: {}", WideToUtf8(sub_path), error);
      return {};
    }
    hold.folder = std::move(folder);
    hold.user_temp = temp;
  }
  return UsualPathForm(hold.folder.path());
}

size_t ProductIndex(TempFolder folder) {
  return folder >= 0 && folder < static_cast<int>(kTempFolders.size()) ? folder : 0;
}

std::wstring ProductSubPath(TempFolder folder) {
  const size_t index = ProductIndex(folder);
  std::wstring sub_path = std::wstring(product_names::kVendor) + L"\\" + product_names::kProduct;
  if (*kTempFolders[index] != L'\0') sub_path += std::wstring(L"\\") + kTempFolders[index];
  return sub_path;
}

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

std::wstring GetTempVendorDir() { return HeldPath(Holds().vendor, product_names::kVendor); }

std::wstring GetTempProductDir(TempFolder folder) {
  std::wstring path = HeldPath(Holds().product[ProductIndex(folder)], ProductSubPath(folder));
  if (ProductIndex(folder) == 0 && !path.empty()) path += L'\\';
  return path;
}

DWORD HoldTempProductDir(TempFolder folder, HeldFolder& held) {
  held.Release();
  if (GetTempProductDir(folder).empty()) return ERROR_PATH_NOT_FOUND;
  const std::wstring temp = GetUserTempFolder();
  if (temp.empty()) return ERROR_PATH_NOT_FOUND;
  return HoldChain(temp, ProductSubPath(folder), FolderCreation::kExistingOnly, held);
}
