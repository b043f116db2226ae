// Folders that only administrators can change: the work folder the archive
// plug-in is written to before the elevated installer loads it, and the
// folder the components' setup programs run from. Anyone else who could
// write there could swap what the installer loads or runs as administrator.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "foundation/places/held_folder.h"
#include "foundation/scoped_handle.h"

// The security the folders get, in SDDL: owner administrators; a protected
// DACL (nothing inherited from above) with full control for SYSTEM and
// administrators, inherited by every file and folder below.
inline constexpr wchar_t kAdminOnlyFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// A folder of the elevated installer's own in a folder that others may write
// (the data folder at a drive's root inherits "Authenticated Users: Modify"):
// the last name of `sub_path` below `base`, whose folders before it must be
// there, made administrators-only as it is created, so it is never open to
// others. One that is there already is adopted only when it has the
// administrators-only form (HasAdminOnlyForm), as every folder an elevated
// run made has, so what an earlier run left (a download to resume) stays;
// anything else there (a link, a file, a folder the user could change, even
// one owned by Administrators) is removed as itself by handle from the held
// folder above (RemoveFolderEntry), never followed, and the folder made anew;
// what cannot be removed fails the call with a log line. `held` receives the
// chain from `base` down, held without delete sharing, each folder's final
// path checked (HoldFolderBelow). Returns 0 or the Win32 error.
DWORD TakeAdminOnlyFolder(std::wstring_view base, std::wstring_view sub_path, HeldFolder& held);

// The administrators-only form: owner Administrators or SYSTEM, and a
// protected DACL whose every entry allows SYSTEM or Administrators only (no
// deny entries needed, nothing for anyone else, nothing inherited).
bool DescriptorHasAdminOnlyForm(PSECURITY_DESCRIPTOR descriptor);

// Whether the open folder (READ_CONTROL) has that form. Wine reads every
// file as owned by the user running it and keeps no access lists, so tests
// stand in their own answer; an empty function restores the reading.
using AdminOnlyFormCheck = std::function<bool(HANDLE folder)>;
bool HasAdminOnlyForm(HANDLE folder);
void SetAdminOnlyFormCheckForTesting(AdminOnlyFormCheck check);
