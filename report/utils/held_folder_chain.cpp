#include "report/utils/held_folder_chain.h"

#include <utility>

namespace Trovel {
namespace {

// Enough to list the folder and read its name; the sharing leaves out
// deletion, which is what renaming and removing need.
constexpr DWORD kHoldAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kHoldSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr std::wstring_view kLongPathPrefix = L"\\\\?\\";

// Opens the folder at `path` without following a link where the system
// allows it, and checks that it is a folder whose final path is `expected`
// (any link on the way shows there, followed or not); the user's folder is
// taken wherever it lies (`expected` empty).
DWORD HoldOne(const std::wstring& path, const std::wstring& expected, FileHandle& handle, std::wstring& final_path) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (expected.empty() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  handle.reset(CreateFileW(path.c_str(), kHoldAccess, kHoldSharing, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle.valid()) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) return GetLastError();
  if (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorLinkInFolderPath;
  if (!(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  final_path = FinalPathOfHandle(handle.get());
  if (final_path.empty()) return GetLastError() ? GetLastError() : ERROR_INVALID_HANDLE;
  if (!expected.empty() && !SamePlace(final_path, expected)) return kErrorLinkInFolderPath;
  return ERROR_SUCCESS;
}

}  // namespace

void HeldFolders::LetGo() {
  chain_.clear();
  path_.clear();
}

DWORD HoldFolderChain(const std::wstring& user_folder, std::initializer_list<const wchar_t*> names, HeldFolders& held) {
  std::vector<std::wstring> list;
  for (const wchar_t* name : names) {
    if (!name) {
      held.LetGo();
      return ERROR_BAD_PATHNAME;
    }
    list.emplace_back(name);
  }
  return HoldFolderChain(user_folder, list, held);
}

bool IsPlainEntryName(std::wstring_view name) {
  if (name.empty() || name == L"." || name == L"..") return false;
  return name.find_first_of(L"\\/:*?\"<>|") == std::wstring_view::npos;
}

std::vector<std::wstring> FolderNamesOf(std::wstring_view sub_path) {
  std::vector<std::wstring> names;
  if (sub_path.empty()) return names;
  for (size_t begin = 0;;) {
    const size_t end = sub_path.find(L'\\', begin);
    names.emplace_back(sub_path.substr(begin, end == std::wstring_view::npos ? std::wstring_view::npos : end - begin));
    if (end == std::wstring_view::npos) return names;
    begin = end + 1;
  }
}

DWORD HoldFolderChain(const std::wstring& user_folder, const std::vector<std::wstring>& names, HeldFolders& held) {
  held.LetGo();
  if (user_folder.empty()) return ERROR_BAD_PATHNAME;
  for (const std::wstring& name : names) {
    if (!IsPlainEntryName(name)) return ERROR_BAD_PATHNAME;
  }
  HeldFolders chain;
  FileHandle handle;
  std::wstring final_path;
  DWORD error = HoldOne(user_folder, {}, handle, final_path);
  if (error != ERROR_SUCCESS) return error;
  chain.chain_.push_back(std::move(handle));
  for (const std::wstring& name : names) {
    // Made and opened by the checked parent's own name: nothing between the
    // user's folder and here is looked up by a path the user could change.
    const std::wstring path = (final_path.ends_with(L'\\') ? final_path : final_path + L'\\') + name;
    // A folder that is there may still refuse being made (no right to
    // write its parent): whether it is there, holding it tells.
    const DWORD made = CreateDirectoryW(path.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
    error = HoldOne(path, path, handle, final_path);
    if (error == ERROR_FILE_NOT_FOUND && made != ERROR_SUCCESS) return made;
    if (error != ERROR_SUCCESS) return error;
    chain.chain_.push_back(std::move(handle));
  }
  chain.path_ = std::move(final_path);
  held = std::move(chain);
  return ERROR_SUCCESS;
}

std::wstring FinalPathOfHandle(HANDLE file) {
  // Asked once for its length (which counts the terminating NUL), then read;
  // a path that grew in between is not taken.
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
  if (needed == 0) return {};
  std::wstring path(needed, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, path.data(), needed, flags);
  if (length == 0 || length >= needed) return {};
  path.resize(length);
  const bool drive_root = path.size() >= 2 && path[path.size() - 2] == L':';
  if (!drive_root && !path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

bool SamePlace(std::wstring_view left, std::wstring_view right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(), static_cast<int>(right.size()),
                              TRUE) == CSTR_EQUAL;
}

bool IsPlainFileAt(HANDLE file, std::wstring_view expected) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(file, &info)) {
    return false;
  }
  if (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (info.nNumberOfLinks != 1) return false;
  return SamePlace(FinalPathOfHandle(file), expected);
}

std::wstring DriveLetterForm(std::wstring_view final_path) {
  if (!final_path.starts_with(kLongPathPrefix)) return std::wstring(final_path);
  const std::wstring_view plain = final_path.substr(kLongPathPrefix.size());
  const bool drive = plain.size() > 2 && plain[1] == L':' && plain[2] == L'\\';
  return std::wstring(drive && plain.size() < MAX_PATH ? plain : final_path);
}

}  // namespace Trovel
