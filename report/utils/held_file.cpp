#include "report/utils/held_file.h"

#include <winternl.h>

#include <vector>

namespace Trovel {
namespace {

// NtCreateFile's dispositions and options, which MinGW's winternl.h lacks
// in part.
constexpr ULONG kDispositionOpen = 1;
constexpr ULONG kDispositionCreate = 2;
constexpr ULONG kOptionSynchronousIo = 0x00000020;
constexpr ULONG kOptionNonDirectory = 0x00000040;
constexpr ULONG kOptionOpenReparsePoint = 0x00200000;
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr int kFileRenameInformation = 10;

std::wstring EntryPathIn(const HeldFolders& folder, const std::wstring& name) {
  return (folder.path().ends_with(L'\\') ? folder.path() : folder.path() + L'\\') + name;
}

// One NtCreateFile of `name` relative to the held folder's handle.
DWORD CreateInFolder(const HeldFolders& folder, const std::wstring& name, DWORD access, DWORD share, ULONG disposition,
                     FileHandle& file) {
  UNICODE_STRING object_name{};
  object_name.Buffer = const_cast<PWSTR>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder.handle(), nullptr);
  IO_STATUS_BLOCK status_block{};
  HANDLE handle = nullptr;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
      share, disposition, kOptionNonDirectory | kOptionSynchronousIo | kOptionOpenReparsePoint, nullptr, 0);
  if (status == kStatusObjectNameCollision) return ERROR_FILE_EXISTS;
  if (status == kStatusFileIsADirectory) return ERROR_DIRECTORY;
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  file.reset(handle);
  return ERROR_SUCCESS;
}

}  // namespace

DWORD OpenInHeldFolder(const HeldFolders& folder, const std::wstring& name, DWORD access, DWORD share,
                       FileOpening opening, FileHandle& file) {
  if (!folder.held() || !IsPlainEntryName(name)) return ERROR_BAD_PATHNAME;
  FileHandle opened;
  DWORD error = CreateInFolder(folder, name, access, share, kDispositionOpen, opened);
  // Made only new: whatever has the name by then, a link to nothing
  // included, is not opened through.
  if (error == ERROR_FILE_NOT_FOUND && opening == FileOpening::kExistingOrNew) {
    error = CreateInFolder(folder, name, access, share, kDispositionCreate, opened);
  }
  if (error != ERROR_SUCCESS) return error;
  if (!IsPlainFileAt(opened.get(), EntryPathIn(folder, name))) return kErrorLinkInFolderPath;
  if (opening == FileOpening::kExistingEmptied) {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(opened.get(), start, nullptr, FILE_BEGIN) || !SetEndOfFile(opened.get())) {
      return GetLastError();
    }
  }
  file = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD RenameInHeldFolder(const HeldFolders& folder, HANDLE file, const std::wstring& new_name) {
  if (!folder.held() || !IsPlainEntryName(new_name)) return ERROR_BAD_PATHNAME;
  // The new name relative to the folder's handle; where the system takes no
  // such root (Wine), the held folder's own final path, which nothing the
  // user can change resolves while the folder is held.
  std::wstring full_path = EntryPathIn(folder, new_name);
  if (full_path.starts_with(L"\\\\?\\")) full_path.replace(0, 4, L"\\??\\");
  NTSTATUS status = 0;
  for (const bool relative : {true, false}) {
    const std::wstring& target = relative ? new_name : full_path;
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = relative ? folder.handle() : nullptr;
    rename->FileNameLength = static_cast<DWORD>(name_bytes);
    target.copy(rename->FileName, target.size());
    IO_STATUS_BLOCK status_block{};
    status = NtSetInformationFile(file, &status_block, rename, static_cast<ULONG>(buffer.size()),
                                  static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformation));
    if (NT_SUCCESS(status)) return ERROR_SUCCESS;
  }
  return RtlNtStatusToDosError(status);
}

DWORD HoldFileIn(const HeldFolders& folder, const std::wstring& name, FileHandle& file, std::wstring& path) {
  file.reset();
  path.clear();
  // Open for reading (an open without data access would not count in the
  // file's sharing), shared for reading and writing but not for deleting:
  // whoever reads and writes the file opens it as before, and nobody can
  // remove or rename it while it is held.
  FileHandle held;
  const DWORD error = OpenInHeldFolder(folder, name, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       FileOpening::kExistingOrNew, held);
  if (error != ERROR_SUCCESS) return error;
  file = std::move(held);
  path = DriveLetterForm(EntryPathIn(folder, name));
  return ERROR_SUCCESS;
}

}  // namespace Trovel
