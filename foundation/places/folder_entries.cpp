#include "foundation/places/folder_entries.h"

#include <winternl.h>

#include <chrono>
#include <thread>
#include <utility>

#include "foundation/places/plain_file_name.h"

namespace {

// NtCreateFile's options and dispositions, which MinGW's winternl.h lacks in
// part.
constexpr ULONG kFileDirectoryFile = 0x00000001;
constexpr ULONG kFileSynchronousIoNonAlert = 0x00000020;
constexpr ULONG kFileNonDirectoryFile = 0x00000040;
constexpr ULONG kFileOpenForBackupIntent = 0x00004000;
constexpr ULONG kFileOpenReparsePoint = 0x00200000;
constexpr ULONG kDispositionOpen = 1;
constexpr ULONG kDispositionCreate = 2;
constexpr ULONG kDispositionOpenIf = 3;
constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusFileIsADirectory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);

// NtSetInformationFile's rename record.
constexpr int kFileRenameInformationClass = 10;
struct RenameRecord {
  BOOLEAN replace_if_exists;
  HANDLE root_directory;
  ULONG file_name_length;
  WCHAR file_name[1];
};

// A folder being emptied may still have a file in it for a moment while
// another program closes it.
constexpr int kFolderRemoveAttempts = 10;
constexpr std::chrono::milliseconds kFolderRemovePause{50};

// Listing and removing: what a folder entry must be opened with to be
// emptied, made writable and deleted.
constexpr DWORD kRemoveAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kRemoveFolderAccess = kRemoveAccess | FILE_LIST_DIRECTORY;

std::wstring EntryPath(const FolderView& folder, std::wstring_view name) {
  std::wstring path = folder.path;
  if (!path.ends_with(L'\\')) path += L'\\';
  path += name;
  return path;
}

ULONG DispositionOf(EntryOpening opening) {
  switch (opening) {
    case EntryOpening::kCreateNew: return kDispositionCreate;
    case EntryOpening::kOpenOrCreate: return kDispositionOpenIf;
    case EntryOpening::kOpenExisting: break;
  }
  return kDispositionOpen;
}

// NtCreateFile of `name` relative to the folder's handle, as itself when it
// is a link.
NTSTATUS CreateRelative(HANDLE folder, std::wstring_view name, DWORD access, DWORD share, ULONG disposition,
                        ULONG kind_options, PSECURITY_DESCRIPTOR security, HANDLE& handle) {
  UNICODE_STRING object_name{};
  object_name.Buffer = const_cast<PWSTR>(name.data());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, folder, security);
  IO_STATUS_BLOCK status_block{};
  return NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status_block, nullptr,
                      FILE_ATTRIBUTE_NORMAL, share, disposition,
                      kind_options | kFileSynchronousIoNonAlert | kFileOpenForBackupIntent | kFileOpenReparsePoint,
                      nullptr, 0);
}

// Opens `name` relative to the folder's handle, as itself when it is a link.
// `kind_options` adds FILE_DIRECTORY_FILE or FILE_NON_DIRECTORY_FILE (or
// neither, to take whatever is there).
DWORD OpenRelative(const FolderView& folder, std::wstring_view name, DWORD access, DWORD share, ULONG disposition,
                   ULONG kind_options, PSECURITY_DESCRIPTOR security, bool is_folder, ScopedFileHandle& entry) {
  HANDLE handle = nullptr;
  const NTSTATUS status =
      CreateRelative(folder.handle, name, access, share, disposition, kind_options, security, handle);
  if (status == kStatusObjectNameCollision) return is_folder ? ERROR_ALREADY_EXISTS : ERROR_FILE_EXISTS;
  if (status == kStatusNotADirectory || status == kStatusFileIsADirectory) return ERROR_DIRECTORY;
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  entry.reset(handle);
  return ERROR_SUCCESS;
}

// The open entry is the name itself: no reparse point, and its final path is
// the folder's path and the name (the only sign of a link under Wine).
DWORD CheckIsTheName(const FolderView& folder, std::wstring_view name, HANDLE entry, FILE_ATTRIBUTE_TAG_INFO& tag) {
  if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
  if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorLinkInFolderPath;
  const std::wstring final_path = FinalPathOf(entry);
  if (final_path.empty() || !SameFinalPath(final_path, EntryPath(folder, name))) return kErrorLinkInFolderPath;
  return ERROR_SUCCESS;
}

DWORD MarkForDeletion(HANDLE entry, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition)) return GetLastError();
  return ERROR_SUCCESS;
}

// Whether the name is gone, or only waits for another program's handle to
// close (delete pending). A deletion reported done can still leave the entry
// in place: Wine accepts it on a link and then cannot carry it out.
bool EntryIsGone(const FolderView& folder, std::wstring_view name) {
  HANDLE handle = nullptr;
  const NTSTATUS status =
      CreateRelative(folder.handle, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     kDispositionOpen, 0, nullptr, handle);
  if (NT_SUCCESS(status)) {
    CloseHandle(handle);
    return false;
  }
  return status == kStatusObjectNameNotFound || status == kStatusDeletePending;
}

// Deletes the open entry, closing it, and confirms that its name went.
DWORD DeleteAndConfirm(const FolderView& folder, std::wstring_view name, ScopedFileHandle& entry, DWORD attributes,
                       DWORD error_if_left) {
  if (const DWORD error = MarkForDeletion(entry.get(), attributes)) return error;
  entry.reset();
  return EntryIsGone(folder, name) ? ERROR_SUCCESS : error_if_left;
}

}  // namespace

FolderView ViewOf(const HeldFolder& folder) { return FolderView{folder.handle(), folder.path()}; }

DWORD OpenFolderEntry(const FolderView& folder, std::wstring_view name, const EntryRequest& request,
                      ScopedFileHandle& entry) {
  if (!IsPlainFileName(name) || folder.path.empty()) return ERROR_BAD_PATHNAME;
  const bool is_folder = request.kind == EntryKind::kFolder;
  ScopedFileHandle opened;
  DWORD error =
      OpenRelative(folder, name, request.access, request.share, DispositionOf(request.opening),
                   is_folder ? kFileDirectoryFile : kFileNonDirectoryFile, request.security, is_folder, opened);
  if (error != ERROR_SUCCESS) return error;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  error = CheckIsTheName(folder, name, opened.get(), tag);
  if (error != ERROR_SUCCESS) return error;
  if (static_cast<bool>(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != is_folder) return ERROR_DIRECTORY;
  if (!is_folder) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.get(), &info)) return GetLastError();
    if (info.nNumberOfLinks > 1) return kErrorSecondNameOfFile;
  }
  entry = std::move(opened);
  return ERROR_SUCCESS;
}

DWORD OpenSubFolder(const FolderView& folder, std::wstring_view name, EntryOpening opening, FolderView& sub,
                    ScopedFileHandle& sub_handle, PSECURITY_DESCRIPTOR security) {
  ScopedFileHandle opened;
  const EntryRequest request{EntryKind::kFolder, opening, FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, security};
  if (const DWORD error = OpenFolderEntry(folder, name, request, opened)) return error;
  sub = FolderView{opened.get(), EntryPath(folder, name)};
  sub_handle = std::move(opened);
  return ERROR_SUCCESS;
}

namespace {

DWORD ClearFolderTrying(const FolderView& folder, const std::function<bool(std::wstring_view name)>& keep,
                        int attempts);

// Removes the entry; a folder whose emptying meets something still being
// closed is tried again, `attempts` rounds in all (the folders inside it once
// each, so the waits do not multiply with the depth).
DWORD RemoveEntryTrying(const FolderView& folder, std::wstring_view name, int attempts) {
  if (!IsPlainFileName(name) || folder.path.empty()) return ERROR_BAD_PATHNAME;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kFolderRemovePause);
    ScopedFileHandle entry;
    // Whatever is there, a link as itself; shared for reading and writing
    // only, so nobody renames or removes it meanwhile.
    error = OpenRelative(folder, name, kRemoveFolderAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, kDispositionOpen, 0,
                         nullptr, false, entry);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
    if (error == ERROR_SUCCESS) {
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) return GetLastError();
      // A link the system shows as one goes as itself, never what it names.
      if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return DeleteAndConfirm(folder, name, entry, tag.FileAttributes, kErrorLinkInFolderPath);
      }
      const std::wstring final_path = FinalPathOf(entry.get());
      if (final_path.empty() || !SameFinalPath(final_path, EntryPath(folder, name))) return kErrorLinkInFolderPath;
      if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = DeleteAndConfirm(folder, name, entry, tag.FileAttributes, ERROR_ACCESS_DENIED);
      } else {
        // Emptied through its own handle while that handle keeps it in place.
        const DWORD clearing = ClearFolderTrying(FolderView{entry.get(), EntryPath(folder, name)}, {}, 1);
        error = DeleteAndConfirm(folder, name, entry, tag.FileAttributes, ERROR_DIR_NOT_EMPTY);
        if (error != ERROR_SUCCESS && clearing != ERROR_SUCCESS) error = clearing;
      }
    }
    // Only what may pass by itself (a file still being closed) is tried again.
    if (error != ERROR_DIR_NOT_EMPTY && error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
  }
  return error;
}

DWORD ClearFolderTrying(const FolderView& folder, const std::function<bool(std::wstring_view name)>& keep,
                        int attempts) {
  std::vector<FolderEntryInfo> entries;
  if (const DWORD error = ListFolderEntries(folder.handle, entries)) return error;
  DWORD first_error = ERROR_SUCCESS;
  for (const FolderEntryInfo& entry : entries) {
    if (keep && keep(entry.name)) continue;
    const DWORD error = RemoveEntryTrying(folder, entry.name, attempts);
    if (error != ERROR_SUCCESS && first_error == ERROR_SUCCESS) first_error = error;
  }
  return first_error;
}

}  // namespace

DWORD RemoveFolderEntry(const FolderView& folder, std::wstring_view name) {
  return RemoveEntryTrying(folder, name, kFolderRemoveAttempts);
}

DWORD ClearFolder(const FolderView& folder, const std::function<bool(std::wstring_view name)>& keep) {
  return ClearFolderTrying(folder, keep, kFolderRemoveAttempts);
}

DWORD ReplaceFolderEntry(const FolderView& folder, std::wstring_view name, DWORD access, DWORD share,
                         ScopedFileHandle& file, PSECURITY_DESCRIPTOR security) {
  // Should someone put something back in between, it is removed again.
  constexpr int kAttempts = 3;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    if ((error = RemoveFolderEntry(folder, name)) != ERROR_SUCCESS) return error;
    error = OpenFolderEntry(folder, name,
                            EntryRequest{EntryKind::kFile, EntryOpening::kCreateNew, access, share, security}, file);
  }
  return error;
}

DWORD RenameFolderEntry(const FolderView& folder, HANDLE entry, std::wstring_view new_name, bool replace) {
  if (!IsPlainFileName(new_name) || folder.path.empty()) return ERROR_BAD_PATHNAME;
  // The new name relative to the folder's handle; where the system takes
  // no such root (Wine), the folder's final path, which names the held folder
  // itself and nothing the user can change while it is held.
  std::wstring dos_path = EntryPath(folder, new_name);
  if (dos_path.starts_with(L"\\\\?\\")) dos_path.erase(0, 4);
  const std::wstring full_path = L"\\??\\" + dos_path;
  NTSTATUS status = 0;
  for (const bool relative : {true, false}) {
    const std::wstring_view target = relative ? new_name : std::wstring_view(full_path);
    const size_t name_bytes = target.size() * sizeof(wchar_t);
    std::vector<BYTE> buffer(sizeof(RenameRecord) + name_bytes);
    auto* rename = reinterpret_cast<RenameRecord*>(buffer.data());
    rename->replace_if_exists = replace ? TRUE : FALSE;
    rename->root_directory = relative ? folder.handle : nullptr;
    rename->file_name_length = static_cast<ULONG>(name_bytes);
    std::copy(target.begin(), target.end(), rename->file_name);
    IO_STATUS_BLOCK status_block{};
    status = NtSetInformationFile(entry, &status_block, rename, static_cast<ULONG>(buffer.size()),
                                  static_cast<FILE_INFORMATION_CLASS>(kFileRenameInformationClass));
    if (NT_SUCCESS(status)) break;
  }
  if (!NT_SUCCESS(status)) return RtlNtStatusToDosError(status);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return CheckIsTheName(folder, new_name, entry, tag);
}

DWORD ListFolderEntries(HANDLE folder, std::vector<FolderEntryInfo>& entries) {
  entries.clear();
  // A handle of its own for each listing, opened relative to the folder's
  // (the folder itself): Wine gives a handle's first listing again however
  // often it is asked to start over.
  ScopedFileHandle fresh;
  const FolderView same{folder, L"."};
  OpenRelative(same, L"", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kDispositionOpen,
               kFileDirectoryFile, nullptr, true, fresh);
  const HANDLE listed = fresh ? fresh.get() : folder;
  std::vector<BYTE> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS info_class = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(listed, info_class, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      const DWORD error = GetLastError();
      return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
    }
    info_class = FileIdBothDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        entries.push_back(FolderEntryInfo{std::wstring(name), info->FileAttributes,
                                          static_cast<ULONGLONG>(info->EndOfFile.QuadPart)});
      }
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
}
