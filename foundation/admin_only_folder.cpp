#include "foundation/admin_only_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "foundation/file_system.h"
#include "foundation/scoped_handle.h"

namespace {

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD SecureFolder(std::wstring_view path, DWORD share, ScopedFileHandle& handle) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const std::wstring folder(path);
  // A failure shows when the folder is opened.
  CreateDirectoriesIfMissing(folder);

  handle.reset(CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return GetLastError();
  // The path's own attributes too: some file systems tell a link only there.
  if (!IsPlainFolder(info.dwFileAttributes) || !IsPlainFolder(GetFileAttributesW(folder.c_str()))) {
    return ERROR_DIRECTORY;
  }

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyFolderSddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return GetLastError();
  }
  ScopedLocalMemory descriptor_memory(descriptor);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
      !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  return SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         owner, nullptr, dacl, nullptr);
}

}  // namespace

DWORD MakeAdminOnlyFolder(std::wstring_view path) {
  ScopedFileHandle handle;
  return SecureFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, handle);
}

DWORD MakeAdminOnlyFolder(std::wstring_view path, ScopedFileHandle& held) {
  ScopedFileHandle handle;
  const DWORD error = SecureFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE, handle);
  if (error == ERROR_SUCCESS) held = std::move(handle);
  return error;
}
