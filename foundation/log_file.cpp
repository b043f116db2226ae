#include "foundation/log_file.h"

#include <windows.h>

#include "foundation/create_or_replace_file.h"
#include "foundation/held_folder.h"

namespace {

// Appending only: lines of processes sharing the log never overwrite each
// other.
constexpr DWORD kLogAccess = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kLogSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

enum class Existing { kMissing, kOwnPlainFile, kReplaceable, kElsewhere };

// What has the log's name: a plain file with this one name; a link or a
// second name of another file, whose name alone can go; or something whose
// final path is not the log's, which is left as it is.
Existing Judge(const std::wstring& path, ScopedFileHandle& existing) {
  existing.reset(CreateFileW(path.c_str(), kLogAccess, kLogSharing, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!existing) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Existing::kMissing : Existing::kReplaceable;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(existing.get(), &info)) return Existing::kElsewhere;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Existing::kReplaceable;
  const std::wstring final_path = FinalPathOf(existing.get());
  if (!SameFinalPath(final_path, path) && !SameFinalPath(final_path, L"\\\\?\\" + path)) return Existing::kElsewhere;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Existing::kElsewhere;
  return info.nNumberOfLinks == 1 ? Existing::kOwnPlainFile : Existing::kReplaceable;
}

}  // namespace

ScopedFileHandle OpenLogFile(const std::wstring& path, bool append) {
  ScopedFileHandle existing;
  switch (Judge(path, existing)) {
    case Existing::kOwnPlainFile:
      if (append) return existing;
      break;
    case Existing::kElsewhere: return {};
    case Existing::kMissing:
    case Existing::kReplaceable: break;
  }
  existing.reset();
  return ScopedFileHandle(CreateOrReplaceFile(path, kLogAccess, kLogSharing, FILE_ATTRIBUTE_NORMAL));
}
