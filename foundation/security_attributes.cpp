#include "foundation/security_attributes.h"

namespace {

bool AddFullAccessAce(PACL acl, PSID sid) { return AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) != FALSE; }

bool AddWellKnownAce(PACL acl, WELL_KNOWN_SID_TYPE sid_type) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  return CreateWellKnownSid(sid_type, nullptr, sid, &sid_size) && AddFullAccessAce(acl, sid);
}

}  // namespace

// A NULL DACL would let any account take the objects over (change their DACL
// or owner) and lock the product's processes out; read and write for every
// signed-in account would refuse a peer without administrator rights, which
// opens an existing object asking for all rights, and would let other
// accounts in.
SharedObjectSecurity::SharedObjectSecurity(const SidBytes& interactive_user) {
  auto* acl = reinterpret_cast<PACL>(acl_);
  if (!InitializeAcl(acl, sizeof acl_, ACL_REVISION)) return;
  if (!AddWellKnownAce(acl, WinLocalSystemSid) || !AddWellKnownAce(acl, WinBuiltinAdministratorsSid)) return;
  if (!interactive_user.empty()) {
    auto* user = const_cast<BYTE*>(interactive_user.data());
    if (!IsValidSid(user) || !AddFullAccessAce(acl, user)) return;
  }
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return;
  if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return;
  attributes_.nLength = sizeof(SECURITY_ATTRIBUTES);
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
  valid_ = true;
}

SECURITY_ATTRIBUTES* GetPermissiveSecurityAttributes() {
  // Never destroyed: objects are still created while the process exits.
  static SharedObjectSecurity* const security = new SharedObjectSecurity(InteractiveUserSid());
  return security->attributes();
}
