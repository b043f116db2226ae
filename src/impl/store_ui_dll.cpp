#include "src/impl/store_ui_dll.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/multi_inst.h"
#include "foundation/pe_image.h"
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

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::wstring& path, DWORD& error) {
  // No one may write the file while it is read: what is checked is what is
  // copied.
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    error = GetLastError();
    return std::nullopt;
  }
  std::string bytes;
  try {
    bytes.resize(static_cast<size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return std::nullopt;
  } catch (const std::length_error&) {
    error = ERROR_NOT_ENOUGH_MEMORY;
    return std::nullopt;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data() + done, chunk, &read, nullptr) || read == 0) {
      error = read == 0 ? ERROR_HANDLE_EOF : GetLastError();
      return std::nullopt;
    }
    done += read;
  }
  return bytes;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, DWORD& error) {
  ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = GetLastError();
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      error = GetLastError();
      return false;
    }
    done += written;
  }
  return true;
}

// One try: the backup, if it is an image of this machine, over the library.
bool CopyBackup(const std::wstring& backup, const std::wstring& library) {
  DWORD error = 0;
  const std::optional<std::string> bytes = ReadWholeFile(backup, error);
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
  if (!WriteWholeFile(library, *bytes, error)) {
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
