// Folders the elevated installer reaches from a drive's root (the data
// folder "C:\PelloraData" and what is below it): each folder from the root
// down is held and checked (HoldFolderBelow from the root), so a data folder
// that is itself a link, or a link anywhere on the way, is refused. Only a
// local fixed drive qualifies: on a network or removable volume "held" and
// "administrators-only" are another machine's or device's promises.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "foundation/places/held_folder.h"

// ERROR_NOT_SUPPORTED: the path does not lie on a local fixed drive.
inline constexpr DWORD kErrorNotLocalFixedDrive = ERROR_NOT_SUPPORTED;

// Splits "C:\a\b" (or "\\?\C:\a\b") into the root "C:\" and "a\b"; false
// for a path that is not absolute on a drive letter (UNC paths included).
bool SplitAtDriveRoot(std::wstring_view path, std::wstring& root, std::wstring& below);

// Whether `path` lies on a local fixed drive (GetDriveTypeW of its root is
// DRIVE_FIXED).
bool LiesOnLocalFixedDrive(std::wstring_view path);

// Holds every folder of `path` from its drive's root down, creating the
// missing ones when asked (with inherited security). Returns 0,
// kErrorNotLocalFixedDrive, ERROR_BAD_PATHNAME, or what HoldFolderBelow
// returns (kErrorLinkInFolderPath for a link on the way).
DWORD HoldFromDriveRoot(std::wstring_view path, FolderCreation creation, HeldFolder& held, DWORD extra_access = 0);

// A folder at a path someone gave (the download directory), on a drive of
// any kind: the path made whole first (WholePathForm: full, long names),
// then held from its drive's root down as HoldFromDriveRoot holds it, and
// kept only when its final path is that whole form, so a link, junction or
// mount point on the way or a substituted drive letter is refused
// (kErrorLinkInFolderPath) rather than deciding where the folder lies.
// Returns 0, ERROR_BAD_PATHNAME for a path that is not on a drive letter
// once whole, or what HoldFolderBelow returns. With the user's rights around
// it (ActingAsUser), the names are looked up and missing folders made only
// where the user may.
DWORD HoldFolderAtItsPath(std::wstring_view path, FolderCreation creation, HeldFolder& held);

// The drive type as GetDriveTypeW reads it, unless a test stands in its own
// (an empty function restores it): Wine has no network volume to show.
using DriveTypeReader = std::function<UINT(const std::wstring& root)>;
void SetDriveTypeReaderForTesting(DriveTypeReader reader);
