#include "foundation/security_attributes.h"

#include <mutex>

namespace {

struct SharedObjectSecurity {
  SECURITY_ATTRIBUTES attributes{};
  SECURITY_DESCRIPTOR descriptor{};
  // Room for an ACL with three ACEs of well-known SIDs.
  alignas(DWORD) BYTE acl[512]{};
  bool valid = false;
};

bool AddAllowedAce(PACL acl, WELL_KNOWN_SID_TYPE sid_type, DWORD access) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  if (!CreateWellKnownSid(sid_type, nullptr, sid, &sid_size)) return false;
  return AddAccessAllowedAce(acl, ACL_REVISION, access, sid) != FALSE;
}

// Full control for SYSTEM and administrators; read, write and synchronize
// for authenticated users. A NULL DACL would let any account take the object
// over (change its DACL or owner) and lock the other processes out.
bool Build(SharedObjectSecurity& security) {
  auto* acl = reinterpret_cast<PACL>(security.acl);
  if (!InitializeAcl(acl, sizeof security.acl, ACL_REVISION)) return false;
  if (!AddAllowedAce(acl, WinLocalSystemSid, GENERIC_ALL)) return false;
  if (!AddAllowedAce(acl, WinBuiltinAdministratorsSid, GENERIC_ALL)) return false;
  if (!AddAllowedAce(acl, WinAuthenticatedUserSid, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE)) return false;
  if (!InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
  if (!SetSecurityDescriptorDacl(&security.descriptor, TRUE, acl, FALSE)) return false;
  security.attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  security.attributes.lpSecurityDescriptor = &security.descriptor;
  security.attributes.bInheritHandle = FALSE;
  return true;
}

}  // namespace

SECURITY_ATTRIBUTES* GetPermissiveSecurityAttributes() {
  static SharedObjectSecurity security;
  static std::once_flag built;
  std::call_once(built, [] { security.valid = Build(security); });
  return security.valid ? &security.attributes : nullptr;
}
