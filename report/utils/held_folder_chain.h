// A folder of the library's below a folder of the user's (the roaming
// application data), used only once it is known to lie where the library
// built its path. The process may run elevated while the user can change
// everything below that folder: a junction or link planted at any folder of
// the chain would send the library's files somewhere the user cannot write.
// So every folder from the user's folder down is opened and held without
// delete sharing (no folder of the chain can then be renamed, removed or
// replaced), and each held folder's final path must be the user's folder's
// final path followed by the names the library chose. A user's folder that
// itself lies behind a junction (a moved profile) is fine: the comparison
// starts from where it really is.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "report/utils/win_handle.h"

namespace Trovel {

// ERROR_REPARSE_POINT_ENCOUNTERED, which MinGW's headers lack: a folder of
// the chain is a link, or its final path is not the one built.
inline constexpr DWORD kErrorLinkInFolderPath = 4395;

class HeldFolders {
 public:
  HeldFolders() = default;
  HeldFolders(HeldFolders&&) = default;
  HeldFolders& operator=(HeldFolders&&) = default;

  bool held() const { return !chain_.empty(); }
  // The last folder's final path ("\\?\C:\...", no trailing separator):
  // what is made or opened there is named from it, since it resolves through
  // nothing the user can change while the chain is held.
  const std::wstring& path() const { return path_; }
  // The last folder's handle, for opening its entries relative to it
  // (report/utils/held_file.h).
  HANDLE handle() const { return chain_.empty() ? INVALID_HANDLE_VALUE : chain_.back().get(); }
  void LetGo();

 private:
  friend DWORD HoldFolderChain(const std::wstring&, const std::vector<std::wstring>&, HeldFolders&);

  std::wstring path_;
  std::vector<FileHandle> chain_;  // the user's folder first
};

// Holds `user_folder` and the folders `names` below it, one inside the
// other, creating a missing one only after its parent was held and checked.
// Returns 0, or the Win32 error: ERROR_BAD_PATHNAME for a name that is not
// a plain folder name, ERROR_DIRECTORY where a file stands,
// kErrorLinkInFolderPath for a link. `held` is left empty on failure.
DWORD HoldFolderChain(const std::wstring& user_folder, const std::vector<std::wstring>& names, HeldFolders& held);
DWORD HoldFolderChain(const std::wstring& user_folder, std::initializer_list<const wchar_t*> names, HeldFolders& held);

// True for one plain name of a folder's entry: not empty, not "." or "..",
// and without separators or characters the system takes for more than a
// name.
bool IsPlainEntryName(std::wstring_view name);

// The folder names of a relative path ("a\b\c"); each is checked when the
// chain is held, so an empty one (a leading, doubled or trailing "\") is
// kept for HoldFolderChain to refuse.
std::vector<std::wstring> FolderNamesOf(std::wstring_view sub_path);

// The final path of an open file or folder ("\\?\C:\..."), without a
// trailing separator but for a drive's root; empty when it cannot be read.
std::wstring FinalPathOfHandle(HANDLE file);

// True when both paths name the same place, compared without regard to case
// as Windows compares names.
bool SamePlace(std::wstring_view left, std::wstring_view right);

// True when the open `file` is a plain file with a single name, and that
// name is `expected` (a final path): neither a link nor a second name of a
// file elsewhere.
bool IsPlainFileAt(HANDLE file, std::wstring_view expected);

// "\\?\C:\x" as "C:\x" when it has a drive letter and fits every API; any
// other path as it is. Both name the same file, a final path holding no link.
std::wstring DriveLetterForm(std::wstring_view final_path);

}  // namespace Trovel
