#include "foundation/places/held_folder.h"

#include <filesystem>
#include <utility>

#include "foundation/places/plain_file_name.h"
#include "foundation/places/usual_path_form.h"

namespace {

// Enough to list the folder and read its name; the sharing leaves out
// deletion, which is what renaming and removing need.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

bool SplitFolderNames(std::wstring_view sub_path, std::vector<std::wstring>& names) {
  while (!sub_path.empty()) {
    const size_t end = sub_path.find(L'\\');
    const std::wstring_view name = sub_path.substr(0, end);
    if (!IsPlainFileName(name)) return false;
    names.emplace_back(name);
    sub_path = end == std::wstring_view::npos ? std::wstring_view() : sub_path.substr(end + 1);
    if (end != std::wstring_view::npos && sub_path.empty()) return false;
  }
  return true;
}

// Opens the folder at `path` without following a link where the system
// allows it (a link opened itself shows as one), and checks that it is a
// folder whose final path is `expected` (any link on the way, whether it
// was followed or not, shows there); the user's folder is taken wherever it
// lies (`expected` empty).
DWORD HoldOne(const std::wstring& path, const std::wstring& expected, DWORD access, ScopedFileHandle& handle,
              std::wstring& final_path) {
  handle.reset(CreateFileW(path.c_str(), access, kHoldSharing, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | (expected.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                           nullptr));
  if (!handle) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) return GetLastError();
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorLinkInFolderPath;
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  final_path = FinalPathOf(handle.get());
  if (final_path.empty()) return GetLastError() ? GetLastError() : ERROR_INVALID_HANDLE;
  if (!expected.empty() && !SameFinalPath(final_path, expected)) return kErrorLinkInFolderPath;
  return ERROR_SUCCESS;
}

std::wstring JoinName(const std::wstring& folder, std::wstring_view name) {
  return folder.ends_with(L'\\') ? folder + std::wstring(name) : folder + L'\\' + std::wstring(name);
}

}  // namespace

void HeldFolder::Release() {
  chain_.clear();
  path_.clear();
}

DWORD HoldFolderBelow(std::wstring_view user_folder, std::wstring_view sub_path, FolderCreation creation,
                      HeldFolder& held, DWORD extra_access) {
  held.Release();
  if (extra_access & DELETE) return ERROR_INVALID_PARAMETER;
  std::vector<std::wstring> names;
  // A held folder's own path ("\\?\C:\...") is taken in its usual form, which
  // the standard library can tell absolute.
  const std::wstring usual_user_folder = UsualPathForm(user_folder);
  user_folder = usual_user_folder;
  if (user_folder.empty() || !std::filesystem::path(user_folder).is_absolute() || !SplitFolderNames(sub_path, names)) {
    return ERROR_BAD_PATHNAME;
  }

  HeldFolder chain;
  ScopedFileHandle handle;
  std::wstring final_path;
  DWORD error = HoldOne(std::wstring(user_folder), {}, kHoldAccess | (names.empty() ? extra_access : 0), handle,
                        final_path);
  if (error != ERROR_SUCCESS) return error;
  chain.chain_.push_back(std::move(handle));
  for (size_t index = 0; index < names.size(); ++index) {
    // Made and opened by the checked parent's own name: nothing between the
    // user's folder and here is looked up by a path the user could change.
    const std::wstring path = JoinName(final_path, names[index]);
    if (creation == FolderCreation::kCreateMissing && !CreateDirectoryW(path.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return GetLastError();
    }
    const DWORD access = kHoldAccess | (index + 1 == names.size() ? extra_access : 0);
    error = HoldOne(path, path, access, handle, final_path);
    if (error != ERROR_SUCCESS) return error;
    chain.chain_.push_back(std::move(handle));
  }
  chain.path_ = std::move(final_path);
  held = std::move(chain);
  return ERROR_SUCCESS;
}

std::wstring FinalPathOf(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      // A drive's root keeps its separator ("\\?\C:\").
      if (path.ends_with(L'\\') && !path.ends_with(L":\\")) path.pop_back();
      return path;
    }
    // Too small: the length asked for counts the terminating NUL.
    path.assign(length, L'\0');
  }
  return {};
}

bool SameFinalPath(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}
