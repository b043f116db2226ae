// A file of the library's in a held folder (report/utils/held_folder_chain.h),
// held itself: opened without following a link, created empty when missing,
// and kept open without delete sharing, so that while it is held nobody can
// replace it by a link or by a second name of a file elsewhere. Reading and
// writing go through the path as usual (other handles may share it).
#pragma once

#include <windows.h>

#include <string>

#include "report/utils/win_handle.h"

namespace Trovel {

// Holds `name` in the folder whose final path is `folder_path`; `path`
// receives the file's path for the APIs that open it. Returns 0, or the
// Win32 error (kErrorLinkInFolderPath for a link, a file with more than one
// name or one that is not where it was asked for).
DWORD HoldFileIn(const std::wstring& folder_path, const std::wstring& name, FileHandle& file, std::wstring& path);

}  // namespace Trovel
