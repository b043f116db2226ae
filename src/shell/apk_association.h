// The ".apk" file association: Android package files open with the product's
// launcher, which hands them to the store; a second verb names the store in
// the context menu. Written under the user and the machine roots.
#pragma once

#include <windows.h>

#include <string>

// True when every write succeeded; false without writing anything when the
// recorded client type takes no .apk files. Tells the shell when the
// extension's ProgID changed.
bool RegisterApkAssociation();

// The launcher path (quoted) and its options, "%1" standing for the file.
std::wstring BuildApkOpenCommand();
std::wstring GetApkIconPath();
// Points ".apk" under `root` at `prog_id`; `changed` says whether it wrote.
bool SetApkProgId(HKEY root, const std::wstring& prog_id, bool& changed);
