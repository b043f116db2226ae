/*
 * Makes or adopts a folder below a held parent that only SYSTEM and Administrators can reach, and
 * judges whether a folder has that form. TakeAdminOnlyFolder holds the parent first. In each round
 * it either adopts an existing entry of the right form, or removes whatever else stands there and
 * creates the folder with the protected descriptor already applied. It then holds the whole path
 * with the rights to secure it. HasAdminOnlyForm applies DescriptorHasAdminOnlyForm unless a test
 * check, shared process-wide under a mutex, takes its place.
 */
#include "foundation/places/admin_only_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <string>
#include <utility>

#include "foundation/file_system.h"
#include "foundation/places/folder_entries.h"
#include "foundation/logger.h"
#include "foundation/places/plain_file_name.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"

namespace {

// Rounds of removing what is in the way and making the folder anew, should
// someone put something back in between.
constexpr int kTakeAttempts = 3;
// The rights kept on the taken folder: read its descriptor and change its access list and owner,
// with no data access.
constexpr DWORD kSecuringAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

ScopedLocalMemory AdminOnlyDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // A failed conversion leaves the descriptor null, which callers see as an empty
  // ScopedLocalMemory.
  ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyFolderSddl, SDDL_REVISION_1, &descriptor, nullptr);
  return ScopedLocalMemory(descriptor);
}

bool IsAdministratorsOrSystem(PSID sid) {
  return sid && (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid));
}

bool ReadAdminOnlyForm(HANDLE folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const ScopedLocalMemory descriptor_memory(descriptor);
  return DescriptorHasAdminOnlyForm(descriptor);
}

struct FormCheckSource {
  std::mutex mutex;
  AdminOnlyFormCheck check;
};

FormCheckSource& FormCheck() {
  static FormCheckSource source;
  return source;
}

}  // namespace

DWORD TakeAdminOnlyFolder(std::wstring_view base, std::wstring_view sub_path, HeldFolder& held) {
  held.Release();
  const size_t last_separator = sub_path.rfind(L'\\');
  // Splits "a\b\c" into the path above, "a\b", and the name "c". With no separator the folder lies
  // directly in `base` and `above` is empty.
  const std::wstring_view above = last_separator == std::wstring_view::npos ? L"" : sub_path.substr(0, last_separator);
  const std::wstring_view name = sub_path.substr(last_separator == std::wstring_view::npos ? 0 : last_separator + 1);
  if (!IsPlainFileName(name)) return ERROR_BAD_PATHNAME;
  // The folder above stays held meanwhile, so its entry is judged, removed
  // and made by its handle.
  HeldFolder parent;
  if (const DWORD error = HoldFolderBelow(base, above, FolderCreation::kExistingOnly, parent)) return error;
  const FolderView parent_view = ViewOf(parent);
  const std::string shown = WideToUtf8(parent.path() + L"\\" + std::wstring(name));
  // This value is returned only if every round finds the entry put back, that is, three creations
  // in a row fail with ERROR_ALREADY_EXISTS.
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
    ScopedFileHandle existing;
    error = OpenFolderEntry(parent_view, name,
                            EntryRequest{EntryKind::kFolder, EntryOpening::kOpenExisting, kSecuringAccess,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE},
                            existing);
    if (error == ERROR_SUCCESS && HasAdminOnlyForm(existing.get())) {
      // Kept open meanwhile, so the folder judged is the one held.
      HeldFolder adopted;
      // The path is held anew from `base` down with the securing rights, while `existing` still
      // keeps the judged folder open.
      error = HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, adopted, kSecuringAccess);
      if (error == ERROR_SUCCESS) held = std::move(adopted);
      return error;
    }
    // The entry was found but not adopted. Its handle is closed first, since it was opened without
    // delete sharing and would block the removal.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      existing.reset();
      Log("not adopted (a link, a file or a folder others could change), removed: {}, native code: {}", shown, error);
      if (const DWORD removal = RemoveFolderEntry(parent_view, name)) {
        Log("could not be cleared, left as it is: {}, native code: {}", shown, removal);
        return removal;
      }
    }
    // Administrators-only from its creation on: never open to others.
    const ScopedLocalMemory descriptor = AdminOnlyDescriptor();
    if (!descriptor) return GetLastError();
    ScopedFileHandle made_handle;
    error = OpenFolderEntry(parent_view, name,
                            EntryRequest{EntryKind::kFolder, EntryOpening::kCreateNew, FILE_LIST_DIRECTORY,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, descriptor.get()},
                            made_handle);
    if (error == ERROR_ALREADY_EXISTS) continue;  // put back meanwhile: judged again
    if (error != ERROR_SUCCESS) return error;
    HeldFolder made;
    error = HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, made, kSecuringAccess);
    if (error == ERROR_SUCCESS) held = std::move(made);
    return error;
  }
  return error;
}

bool DescriptorHasAdminOnlyForm(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // A protected DACL inherits nothing from above, so the grants checked below are all the access
  // there is.
  if (!descriptor || !GetSecurityDescriptorControl(descriptor, &control, &revision) || !(control & SE_DACL_PROTECTED)) {
    return false;
  }
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // The owner could rewrite the DACL, so it too must be Administrators or SYSTEM.
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !IsAdministratorsOrSystem(owner)) return false;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  // No DACL at all would let everyone in.
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present || !dacl) return false;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(dacl, index, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Denials of anyone take nothing from the form; every grant must be
    // SYSTEM's or Administrators'.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Any other ACE type, such as an object or callback ACE, fails the check rather than being
    // interpreted.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (!IsAdministratorsOrSystem(reinterpret_cast<PSID>(&allowed->SidStart))) return false;
  }
  return true;
}

bool HasAdminOnlyForm(HANDLE folder) {
  FormCheckSource& source = FormCheck();
  std::lock_guard lock(source.mutex);
  // The lock is held for the whole check, so a test check cannot be replaced while it runs.
  return source.check ? source.check(folder) : ReadAdminOnlyForm(folder);
}

void SetAdminOnlyFormCheckForTesting(AdminOnlyFormCheck check) {
  FormCheckSource& source = FormCheck();
  std::lock_guard lock(source.mutex);
  source.check = std::move(check);
}
