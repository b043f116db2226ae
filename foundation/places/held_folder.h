// A work folder below a folder of the user's (the temporary folder, the
// roaming application data), used by the elevated installer only once it is
// known to lie where the installer built its path: every folder from the
// user's folder down is opened and held without delete sharing, and each
// held folder's final path must be the user's folder's final path followed
// by the names the installer chose. So no junction, symbolic link or
// object-manager link below the user's folder can send the installer's
// files elsewhere, and none can be put in later: a held folder cannot be
// renamed or removed, and neither can the folders above it. A user's folder
// that itself lies behind a junction (a moved profile) is fine: the
// comparison starts from where it really is.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/scoped_handle.h"

// ERROR_REPARSE_POINT_ENCOUNTERED, which MinGW's headers lack: a folder of
// the chain is a link, or its final path is not the one built.
inline constexpr DWORD kErrorLinkInFolderPath = 4395;

enum class FolderCreation { kExistingOnly, kCreateMissing };

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) = default;
  HeldFolder& operator=(HeldFolder&&) = default;

  bool held() const { return !chain_.empty(); }
  explicit operator bool() const { return held(); }

  // The folder's final path ("\\?\C:\...", no link in it, no trailing
  // separator): the name to use for whatever is made or opened in it, since
  // it resolves through nothing the user can change while the folder is held.
  const std::wstring& path() const { return path_; }
  // The folder itself, with the access asked for it.
  HANDLE handle() const { return chain_.empty() ? INVALID_HANDLE_VALUE : chain_.back().get(); }

  // Lets go of every folder of the chain.
  void Release();

 private:
  friend DWORD HoldFolderBelow(std::wstring_view, std::wstring_view, FolderCreation, HeldFolder&, DWORD);

  std::wstring path_;
  std::vector<ScopedFileHandle> chain_;  // the user's folder first
};

// Holds `user_folder` and each folder of `sub_path` below it (names separated
// by "\"; empty holds the user's folder alone), creating the missing ones when
// asked, each only after its parent was checked. `held` receives the chain;
// `extra_access` is asked of the last folder besides listing it (WRITE_DAC to
// secure it, DELETE is refused since no folder of the chain may move).
// Returns 0, or the Win32 error: ERROR_BAD_PATHNAME for a user's folder that
// is not absolute or a sub-path with a name that IsPlainFileName refuses,
// ERROR_DIRECTORY where a file stands, kErrorLinkInFolderPath for a link.
DWORD HoldFolderBelow(std::wstring_view user_folder, std::wstring_view sub_path, FolderCreation creation,
                      HeldFolder& held, DWORD extra_access = 0);

// The final path of an open file or folder as the system names it
// ("\\?\C:\..."), without a trailing separator but for a drive's root; empty
// when it cannot be read.
std::wstring FinalPathOf(HANDLE file);

// True when both paths name the same place, compared without regard to case
// as Windows compares names.
bool SameFinalPath(std::wstring_view left, std::wstring_view right);
