#include "src/impl/store_ui_dll.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/multi_inst.h"
#include "foundation/pe_image.h"
#include "foundation/places/acting_as_user.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/whole_file_io.h"
#include "foundation/retry.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"

namespace store_ui::support {

namespace {

constexpr AppDataFolder kAppDataRoot = 1;
constexpr wchar_t kBackupFile[] = L"pellora.bak";
constexpr int kCopyTries = 3;
constexpr int kCopyPauseMs = 1000;
// Far above any interface library the store ships; what the user's folder
// holds beyond it is not read into memory.
constexpr size_t kBackupSizeLimit = size_t{256} << 20;

// The backup's bytes, read by handle from the product's AppData folder held
// from the user's roaming folder down, with the user's own rights: a link or
// a second name at its name, or a link on the way, is refused, and the
// folders are only looked at, never made.
std::optional<std::string> ReadBackup(DWORD& error) {
  const std::optional<AppDataPlace> place = GetAppDataPlace(kAppDataRoot);
  if (!place) {
    error = ERROR_PATH_NOT_FOUND;
    return std::nullopt;
  }
  const ActingAsUser as_user;
  ProbeUserWork("store ui dll backup");
  HeldFolder folder;
  error = HoldFolderBelow(place->user_folder, place->sub_path, FolderCreation::kExistingOnly, folder);
  if (error != ERROR_SUCCESS) return std::nullopt;
  // No one may write the file while it is read: what is checked is what is
  // copied.
  EntryRequest read;
  read.share = FILE_SHARE_READ;
  ScopedFileHandle file;
  error = OpenFolderEntry(ViewOf(folder), kBackupFile, read, file);
  if (error != ERROR_SUCCESS) return std::nullopt;
  SetLastError(ERROR_SUCCESS);
  std::optional<std::string> bytes = ReadWholeFile(file.get(), kBackupSizeLimit);
  if (!bytes) error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_TOO_LARGE;
  return bytes;
}

// The library, in the product's program folder, which only administrators
// may change.
bool WriteLibrary(const std::wstring& path, const std::string& bytes, DWORD& error) {
  ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !WriteWholeFile(file.get(), bytes)) {
    error = GetLastError();
    return false;
  }
  return true;
}

// One try: the backup, if it is an image of this machine, over the library.
bool CopyBackup(const std::wstring& backup, const std::wstring& library) {
  DWORD error = 0;
  const std::optional<std::string> bytes = ReadBackup(error);
  if (!bytes) {
    Log("store ui dll backup not readable: {}, error {}", WideToUtf8(backup), error);
    return false;
  }
  // The backup lies in a folder the user can write, and the library is
  // loaded by the store: only an x64 image is taken.
  if (!IsPeImageForMachine(*bytes, IMAGE_FILE_MACHINE_AMD64)) {
    Log("store ui dll backup is not an x64 image, not copied: {}", WideToUtf8(backup));
    return false;
  }
  if (!WriteLibrary(library, *bytes, error)) {
    Log("store ui dll not written: {}, error {}", WideToUtf8(library), error);
    return false;
  }
  Log("store ui dll restored from {} to {}: {} bytes, md5 {}", WideToUtf8(backup), WideToUtf8(library),
      bytes->size(), Md5String(bytes->data(), static_cast<uint32_t>(bytes->size())));
  return true;
}

bool CreateEmptyLibrary(const std::wstring& library) {
  const std::filesystem::path folder = std::filesystem::path(library).parent_path();
  std::error_code error;
  if (!std::filesystem::exists(folder, error) || error) CreateDirectoriesIfMissing(folder.wstring());
  ScopedFileHandle file(CreateFileW(library.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    Log("store ui dll not created: {}, error {}", WideToUtf8(library), GetLastError());
    return false;
  }
  Log("store ui dll created empty: {}", WideToUtf8(library));
  return true;
}

}  // namespace

std::wstring GetStoreUiDllBackupPath() {
  return (std::filesystem::path(MultiInst::Instance().GetAppDataDir(kAppDataRoot, false)) / kBackupFile).wstring();
}

bool RestoreStoreUiDll() {
  const std::wstring backup = GetStoreUiDllBackupPath();
  const std::wstring library = GetStoreUiDllPath();
  if (Retry([&] { return CopyBackup(backup, library); }, kCopyTries, kCopyPauseMs)) return true;
  return CreateEmptyLibrary(library);
}

}  // namespace store_ui::support
