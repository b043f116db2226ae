// The administrators-only folders that the elevated installer loads or starts
// programs from: the archive plug-in's folder and the newer installer's.
// What is loaded or run must lie on a local fixed volume: on a network or
// WebDAV folder "held" and "administrators-only" are the server's promises,
// and a file's bytes are served anew on each read, so a program checked once
// need not be the one that runs. Such a folder lies below the product's
// temporary folder when that folder, held, really lies on a local fixed
// drive (its final path tells, not the text of TMP, which a link on the way
// can send elsewhere); else below the system's temporary folder
// ("%SystemRoot%\Temp"), in "Morvale\Pellora" there, every folder from the
// system's temporary folder down taken administrators-only, since any user
// may create folders in it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "foundation/places/held_folder.h"

// Takes `sub_path` (plain names separated by "\", e.g. "self-update" or
// "install-resources\1234") below the product's temporary folder, or below
// the system's as above, for administrators only (TakeAdminOnlyFolder: a
// folder there is adopted only in the administrators-only form), and holds
// it in `held`. The folders before its last name are, below the user's
// temporary folder, the user's as ever; below the system's, administrators'
// too. Returns 0 or the Win32 error: kErrorNotLocalFixedDrive when neither
// temporary folder lies on a local fixed drive.
DWORD TakeProgramWorkFolder(std::wstring_view sub_path, HeldFolder& held);

// The system's temporary folder, "%SystemRoot%\Temp", without a trailing
// separator; empty when the system folder cannot be read.
std::wstring SystemTempFolder();
