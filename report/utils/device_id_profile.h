// The device identifier's profile file "GlobalMgr.db": the identifier and
// the fingerprints it was made from, kept across runs so that the
// identifier stays the same while the hardware stays the same.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "report/utils/held_folder_chain.h"
#include "report/utils/win_handle.h"

namespace ZRMacID {

using DeviceIdBytes = std::array<uint8_t, 16>;

// MD5 texts of the three hardware sources; empty when a source is missing.
struct Fingerprints {
  std::string mac;
  std::string disk;
  std::string cpu;
};

// Opens (or creates) <root>\Morvale\trovel\GlobalMgr.db for reading and
// writing, `root` being the roaming application-data folder unless given.
// The user controls that folder while the process may run elevated: the
// folders are held in `folders` (use `path` only while they are; they are
// let go when no file is opened), a roaming folder that is missing is not
// made, and a folder or a file that is a link is refused; the file is opened
// by the held folder's handle. `status`: 80 the file existed, 0 it was
// created, 3 the roaming folder is missing or a folder could not be made or
// held, 1631 the file could not be opened or created or is a link or a
// second name of another file (the handle is then invalid). `path` receives
// the file's path. The caller runs it, and the reading and writing below,
// inside the host's user-files scope.
Trovel::FileHandle OpenProfileFile(const std::filesystem::path& root, Trovel::HeldFolders& folders, std::wstring& path,
                                   DWORD& status);

// True when the stored identifier is kept; it is then in `id`. Otherwise
// `upgrade` says whether an older profile lets the processor brand into the
// new identifier.
bool ReadProfile(const std::wstring& path, const Fingerprints& now, bool& upgrade, DeviceIdBytes& id);

// Rewrites the open profile, of the held folders, with `id` and the current
// fingerprints.
bool WriteProfile(Trovel::FileHandle& file, const Trovel::HeldFolders& folders, const DeviceIdBytes& id,
                  const Fingerprints& now);

}  // namespace ZRMacID
