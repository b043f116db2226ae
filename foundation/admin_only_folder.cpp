#include "foundation/admin_only_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <string>
#include <utility>

#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/plain_file_name.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"

namespace {

// Rounds of removing what is in the way and making the folder anew, should
// someone put something back in between.
constexpr int kTakeAttempts = 3;
constexpr int kRemoveAttempts = 10;
constexpr DWORD kSecuringAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

bool IsPlainFolder(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

ScopedLocalMemory AdminOnlyDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyFolderSddl, SDDL_REVISION_1, &descriptor, nullptr);
  return ScopedLocalMemory(descriptor);
}

// Gives the open folder the administrators-only security.
DWORD ApplyAdminOnlySecurity(HANDLE folder) {
  const ScopedLocalMemory descriptor_memory = AdminOnlyDescriptor();
  const PSECURITY_DESCRIPTOR descriptor = descriptor_memory.get();
  if (!descriptor) return GetLastError();
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  PSID owner = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl ||
      !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner) {
    return ERROR_INVALID_SECURITY_DESCR;
  }
  return SetSecurityInfo(folder, SE_FILE_OBJECT,
                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                         owner, nullptr, dacl, nullptr);
}

DWORD SecureFolder(std::wstring_view path, DWORD share, ScopedFileHandle& handle) {
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  const std::wstring folder(path);
  // A failure shows when the folder is opened.
  CreateDirectoriesIfMissing(folder);

  handle.reset(CreateFileW(folder.c_str(), kSecuringAccess, share, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) return GetLastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return GetLastError();
  // The path's own attributes too: some file systems tell a link only there.
  if (!IsPlainFolder(info.dwFileAttributes) || !IsPlainFolder(GetFileAttributesW(folder.c_str()))) {
    return ERROR_DIRECTORY;
  }
  return ApplyAdminOnlySecurity(handle.get());
}

bool OwnerIsAdministrators(HANDLE folder) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedLocalMemory descriptor_memory(descriptor);
  return owner && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
}

struct OwnerCheckSource {
  std::mutex mutex;
  AdminOnlyFormCheck check;
};

OwnerCheckSource& OwnerCheck() {
  static OwnerCheckSource source;
  return source;
}

bool AdministratorsOwn(HANDLE folder) {
  OwnerCheckSource& source = OwnerCheck();
  std::lock_guard lock(source.mutex);
  return source.check ? source.check(folder) : OwnerIsAdministrators(folder);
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

DWORD TakeAdminOnlyFolder(std::wstring_view base, std::wstring_view sub_path, HeldFolder& held) {
  held.Release();
  const size_t last_separator = sub_path.rfind(L'\\');
  const std::wstring_view above = last_separator == std::wstring_view::npos ? L"" : sub_path.substr(0, last_separator);
  const std::wstring_view name = sub_path.substr(last_separator == std::wstring_view::npos ? 0 : last_separator + 1);
  if (!IsPlainFileName(name)) return ERROR_BAD_PATHNAME;
  // The folder above stays held meanwhile, so its path keeps naming the
  // folder whose entry is judged.
  HeldFolder parent;
  if (const DWORD error = HoldFolderBelow(base, above, FolderCreation::kExistingOnly, parent)) return error;
  std::wstring path = parent.path();
  if (!path.ends_with(L'\\')) path += L'\\';
  path += name;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      HeldFolder existing;
      error = HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, existing, kSecuringAccess);
      if (error == ERROR_SUCCESS && AdministratorsOwn(existing.handle())) {
        error = ApplyAdminOnlySecurity(existing.handle());
        if (error == ERROR_SUCCESS) held = std::move(existing);
        return error;
      }
      existing.Release();
      Log("not adopted (a link, a file or someone else's folder), removed: {}, native code: {}", WideToUtf8(path),
          error);
      if (!RemoveFolderTree(path, kRemoveAttempts)) return ERROR_ALREADY_EXISTS;
    }
    // Administrators-only from its creation on: never open to others.
    const ScopedLocalMemory descriptor = AdminOnlyDescriptor();
    if (!descriptor) return GetLastError();
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
    if (!CreateDirectoryW(path.c_str(), &attributes)) {
      error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;  // put back meanwhile: judged again
      return error;
    }
    HeldFolder made;
    error = HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, made, kSecuringAccess);
    if (error == ERROR_SUCCESS) held = std::move(made);
    return error;
  }
  return error;
}

void SetAdminOnlyFormCheckForTesting(AdminOnlyFormCheck check) {
  OwnerCheckSource& source = OwnerCheck();
  std::lock_guard lock(source.mutex);
  source.check = std::move(check);
}
