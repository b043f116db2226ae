// The shared objects' security: full access for SYSTEM, administrators and the
// interactive user, nothing for other accounts. Checked with AccessCheck
// against the descriptor each kind of object carries once created, for the
// token a peer of the same user runs with when it has no administrator rights
// (this process's token with its Administrators group deny-only), asking for
// what the peer asks for when it opens an existing object.
#include "foundation/security_attributes.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/token_user.h"
#include "foundation/tests/well_known_sid.h"

namespace {

// Not in this toolchain's headers.
constexpr DWORD kSemaphoreQueryState = 0x0001;

SidBytes OwnUserSid() {
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return {};
  return TokenUserSid(token.get());
}

SidBytes SidFromText(const wchar_t* text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text, &sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  SidBytes copy(bytes, bytes + GetLengthSid(sid));
  LocalFree(sid);
  return copy;
}

// This process's token as an impersonation token, optionally with the
// Administrators group deny-only.
ScopedKernelHandle CheckingToken(bool without_administrators) {
  ScopedKernelHandle own, filtered, impersonation;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, own.receive())) return {};
  HANDLE source = own.get();
  if (without_administrators) {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) return {};
    SID_AND_ATTRIBUTES deny_only{administrators, 0};
    if (!CreateRestrictedToken(own.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr, filtered.receive())) return {};
    source = filtered.get();
  }
  if (!DuplicateToken(source, SecurityImpersonation, impersonation.receive())) return {};
  return impersonation;
}

// One kind of shared object: how it is created, its rights' mapping and what
// a peer asks for when it opens an existing one (CreateMutexW and
// CreateSemaphoreW ask for all rights, CreateFileMappingW for the standard
// rights with read and write).
struct ObjectKind {
  const char* what;
  std::function<HANDLE(SECURITY_ATTRIBUTES*, const std::wstring& name)> create;
  GENERIC_MAPPING mapping;
  DWORD peer_access;
};

const std::vector<ObjectKind>& Kinds() {
  static const std::vector<ObjectKind> kinds = {
      {"mutex", [](SECURITY_ATTRIBUTES* sa, const std::wstring& name) { return CreateMutexW(sa, FALSE, name.c_str()); },
       {STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE, STANDARD_RIGHTS_WRITE, STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE,
        MUTANT_ALL_ACCESS},
       MUTEX_ALL_ACCESS},
      {"semaphore",
       [](SECURITY_ATTRIBUTES* sa, const std::wstring& name) { return CreateSemaphoreW(sa, 0, 1, name.c_str()); },
       {STANDARD_RIGHTS_READ | kSemaphoreQueryState, STANDARD_RIGHTS_WRITE | SEMAPHORE_MODIFY_STATE,
        STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE, SEMAPHORE_ALL_ACCESS},
       SEMAPHORE_ALL_ACCESS},
      {"mapping",
       [](SECURITY_ATTRIBUTES* sa, const std::wstring& name) {
         return CreateFileMappingW(INVALID_HANDLE_VALUE, sa, PAGE_READWRITE, 0, 4096, name.c_str());
       },
       {STANDARD_RIGHTS_READ | SECTION_QUERY | SECTION_MAP_READ, STANDARD_RIGHTS_WRITE | SECTION_MAP_WRITE,
        STANDARD_RIGHTS_EXECUTE | SECTION_MAP_EXECUTE, SECTION_ALL_ACCESS},
       STANDARD_RIGHTS_REQUIRED | SECTION_QUERY | SECTION_MAP_READ | SECTION_MAP_WRITE},
  };
  return kinds;
}

// The rights `token` is granted on an object of `kind` created with
// `attributes` when it asks for `desired`; 0 when refused.
DWORD GrantedOnObject(const ObjectKind& kind, SECURITY_ATTRIBUTES* attributes, HANDLE token, DWORD desired) {
  static int serial = 0;
  const std::wstring name = L"Local\\pellora-security-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(++serial);
  ScopedKernelHandle object(kind.create(attributes, name));
  if (!object) {
    ADD_FAILURE() << kind.what << " not created: " << GetLastError();
    return 0;
  }
  DWORD size = 0;
  GetKernelObjectSecurity(object.get(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> stored(size);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (size == 0 || !GetKernelObjectSecurity(object.get(), DACL_SECURITY_INFORMATION, stored.data(), size, &size) ||
      !GetSecurityDescriptorDacl(stored.data(), &present, &dacl, &defaulted) || !present) {
    ADD_FAILURE() << kind.what << ": security not read: " << GetLastError();
    return 0;
  }
  // The object's DACL, owned as Windows owns what an elevated administrator
  // creates. Wine makes the owner a group every account holds, which would
  // give every account the owner's rights.
  SidBytes administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  SECURITY_DESCRIPTOR checked{};
  if (!InitializeSecurityDescriptor(&checked, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&checked, administrators.data(), FALSE) ||
      !SetSecurityDescriptorGroup(&checked, administrators.data(), FALSE) ||
      !SetSecurityDescriptorDacl(&checked, TRUE, dacl, FALSE)) {
    ADD_FAILURE() << kind.what << ": descriptor not built: " << GetLastError();
    return 0;
  }
  GENERIC_MAPPING mapping = kind.mapping;
  MapGenericMask(&desired, &mapping);
  BYTE privileges[256];
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!AccessCheck(&checked, token, desired, &mapping, reinterpret_cast<PPRIVILEGE_SET>(privileges),
                   &privileges_size, &granted, &allowed)) {
    ADD_FAILURE() << kind.what << ": AccessCheck failed: " << GetLastError();
    return 0;
  }
  return allowed ? granted : 0;
}

}  // namespace

TEST(SecurityAttributes, OneExplicitDaclForEveryCall) {
  SECURITY_ATTRIBUTES* attributes = GetPermissiveSecurityAttributes();
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(attributes, GetPermissiveSecurityAttributes());
  EXPECT_EQ(attributes->nLength, 24u);
  EXPECT_FALSE(attributes->bInheritHandle);

  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_FALSE(defaulted);
  ASSERT_NE(dacl, nullptr) << "a NULL DACL would give every account full control";
  ASSERT_EQ(dacl->AceCount, 3);

  // The interactive user is this process's user.
  const SidBytes expected[] = {WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid),
                               OwnUserSid()};
  for (DWORD i = 0; i < 3; ++i) {
    ASSERT_FALSE(expected[i].empty());
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<DWORD>(GENERIC_ALL)) << "ACE " << i;
    EXPECT_TRUE(EqualSid(&ace->SidStart, const_cast<BYTE*>(expected[i].data()))) << "ACE " << i;
  }
}

TEST(SecurityAttributes, PeersOfThisUserGetWhatTheyAskForWithOrWithoutAdministratorRights) {
  const ScopedKernelHandle without_administrators = CheckingToken(true);
  const ScopedKernelHandle elevated = CheckingToken(false);
  ASSERT_TRUE(without_administrators && elevated);
  for (const ObjectKind& kind : Kinds()) {
    GENERIC_MAPPING mapping = kind.mapping;
    DWORD expected = kind.peer_access;
    MapGenericMask(&expected, &mapping);
    EXPECT_EQ(GrantedOnObject(kind, GetPermissiveSecurityAttributes(), without_administrators.get(), kind.peer_access),
              expected)
        << kind.what << ", without administrator rights";
    EXPECT_EQ(GrantedOnObject(kind, GetPermissiveSecurityAttributes(), elevated.get(), kind.peer_access), expected)
        << kind.what << ", elevated";
  }
}

// Objects made for another interactive user (or for none, as when SYSTEM
// runs with nobody at the console): this process's user, without its
// administrator rights, is such another account and gets nothing, not even
// what a peer needs to use an object it has opened.
TEST(SecurityAttributes, OtherAccountsGetNothing) {
  const ScopedKernelHandle other_account = CheckingToken(true);
  const ScopedKernelHandle administrator = CheckingToken(false);
  ASSERT_TRUE(other_account && administrator);
  const SidBytes another_user = SidFromText(L"S-1-5-21-1111111111-2222222222-3333333333-1001");
  ASSERT_FALSE(another_user.empty());
  ASSERT_FALSE(EqualSid(const_cast<BYTE*>(another_user.data()), OwnUserSid().data()));
  const DWORD least_use[] = {kSharedMutexAccess, kSharedSemaphoreAccess, kSharedMappingAccess};
  for (const SidBytes& interactive_user : {another_user, SidBytes()}) {
    SharedObjectSecurity security(interactive_user);
    ASSERT_NE(security.attributes(), nullptr);
    for (std::size_t k = 0; k < Kinds().size(); ++k) {
      const ObjectKind& kind = Kinds()[k];
      const bool with_user = !interactive_user.empty();
      EXPECT_EQ(GrantedOnObject(kind, security.attributes(), other_account.get(), kind.peer_access), 0u)
          << kind.what << ", user given: " << with_user;
      EXPECT_EQ(GrantedOnObject(kind, security.attributes(), other_account.get(), least_use[k]), 0u)
          << kind.what << ", user given: " << with_user;
      EXPECT_NE(GrantedOnObject(kind, security.attributes(), administrator.get(), kind.peer_access), 0u)
          << kind.what << ": administrators keep full access";
    }
  }
}

TEST(SecurityAttributes, InteractiveUserIsTheConsoleUserWhenRunningAsSystem) {
  const SidBytes system = SidFromText(L"S-1-5-18");
  const SidBytes console = SidFromText(L"S-1-5-21-1-2-3-1004");
  const SidBytes own = OwnUserSid();
  int console_asked = 0;
  auto console_user = [&] {
    ++console_asked;
    return console;
  };
  EXPECT_EQ(InteractiveUserSid(own, console_user), own);
  EXPECT_EQ(console_asked, 0);
  EXPECT_EQ(InteractiveUserSid(system, console_user), console);
  EXPECT_EQ(InteractiveUserSid(system, [] { return SidBytes(); }), SidBytes()) << "nobody at the console";
  EXPECT_EQ(InteractiveUserSid(), own);
}

TEST(SecurityAttributes, NamedObjectsCreatedWithThemOpenWithPeerAccess) {
  const wchar_t* name = L"Local\\pellora-security-test-mutex";
  ScopedKernelHandle created(CreateMutexW(GetPermissiveSecurityAttributes(), FALSE, name));
  ASSERT_TRUE(created.valid());
  ScopedKernelHandle opened(OpenMutexW(kSharedMutexAccess, FALSE, name));
  EXPECT_TRUE(opened.valid());
}
