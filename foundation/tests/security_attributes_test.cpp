#include "foundation/security_attributes.h"

#include <gtest/gtest.h>

#include "foundation/scoped_handle.h"

namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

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

  struct Expected { WELL_KNOWN_SID_TYPE sid; DWORD mask; };
  const Expected expected[] = {{WinLocalSystemSid, GENERIC_ALL},
                               {WinBuiltinAdministratorsSid, GENERIC_ALL},
                               {WinAuthenticatedUserSid, GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE}};
  for (DWORD i = 0; i < 3; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, expected[i].mask);
    EXPECT_TRUE(IsWellKnown(&ace->SidStart, expected[i].sid)) << "ACE " << i;
  }
}

TEST(SecurityAttributes, NamedObjectsCreatedWithThemOpenWithPeerAccess) {
  const wchar_t* name = L"Local\\pellora-security-test-mutex";
  ScopedKernelHandle created(CreateMutexW(GetPermissiveSecurityAttributes(), FALSE, name));
  ASSERT_TRUE(created.valid());
  ScopedKernelHandle opened(OpenMutexW(kSharedMutexAccess, FALSE, name));
  EXPECT_TRUE(opened.valid());
}
