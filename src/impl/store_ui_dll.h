// Putting the store's interface library back. Without "store_ui_dll.dll" the
// store runs in a reduced mode; the library is restored from the backup the
// store keeps in its AppData folder, or, when there is no usable backup,
// made as an empty file, which is enough for the product to count as fully
// installed again. The backup lies in the user's roaming folder: it is read
// by handle from that folder held down to it, with the user's own rights,
// and a link or second name at its name, or a link on the way, counts as no
// backup.
#pragma once

#include <string>

namespace store_ui::support {

// "pellora.bak" in the product's AppData folder (the folder is not created).
std::wstring GetStoreUiDllBackupPath();

// Up to three tries, one second apart (also after the last), to copy the
// backup over the library; the backup is copied only when it is an x64 PE
// image. Then, failing that, an empty library (its folder made when
// missing). True when either was made.
bool RestoreStoreUiDll();

}  // namespace store_ui::support
