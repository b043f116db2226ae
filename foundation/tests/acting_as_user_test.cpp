// Work in the user's places runs with the user's own rights: inside the
// scope the thread carries the restricted token, whose Administrators group
// counts for denial only, so an access list that admits administrators alone
// refuses it. Wine does not check file access against the token, so the
// token is judged with AccessCheck.
#include "foundation/acting_as_user.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/scoped_handle.h"
#include "foundation/token_user.h"

namespace {

std::wstring SidText(const SidBytes& sid) {
  LPWSTR text = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<BYTE*>(sid.data()), &text)) return {};
  const ScopedLocalMemory memory(text);
  return text;
}

// Whether the calling thread's token may write a file with this security.
bool ThreadMayWrite(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    ADD_FAILURE() << "bad SDDL";
    return false;
  }
  const ScopedLocalMemory memory(descriptor);
  ScopedKernelHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive())) {
    ADD_FAILURE() << "no thread token";
    return false;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges, granted = 0;
  BOOL allowed = FALSE;
  if (!AccessCheck(descriptor, token.get(), FILE_WRITE_DATA, &mapping, &privileges, &privileges_size, &granted,
                   &allowed)) {
    ADD_FAILURE() << "AccessCheck failed: " << GetLastError();
    return false;
  }
  return allowed != FALSE;
}

bool ThreadHasToken() {
  ScopedKernelHandle token;
  return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive()) != FALSE;
}

}  // namespace

TEST(ActingAsUser, TheScopeRunsWithTheUsersRestrictedTokenAndEndsWithIt) {
  ASSERT_FALSE(ThreadHasToken());
  ScopedKernelHandle process_token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, process_token.receive()));
  const std::wstring user = SidText(TokenUserSid(process_token.get()));
  ASSERT_FALSE(user.empty());
  {
    const ActingAsUser acting;
    ASSERT_TRUE(acting.active()) << acting.error();
    EXPECT_TRUE(ThreadActsAsUser());
    // Owner and group given: AccessCheck needs both.
    EXPECT_FALSE(ThreadMayWrite(L"O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)")) << "administrators only";
    EXPECT_TRUE(ThreadMayWrite(L"O:" + user + L"G:" + user + L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + user + L")"))
        << "the user's own folder";
    {
      const ActingAsUser nested;
      EXPECT_TRUE(ThreadActsAsUser());
    }
    EXPECT_TRUE(ThreadActsAsUser()) << "the outer scope holds";
  }
  EXPECT_FALSE(ThreadActsAsUser());
  EXPECT_FALSE(ThreadHasToken()) << "the thread is back to its process's token";

  // Each thread acts on its own.
  const ActingAsUser acting;
  bool other_thread_acts = true;
  std::thread([&] { other_thread_acts = ThreadActsAsUser(); }).join();
  EXPECT_FALSE(other_thread_acts);
}
