// Work in the user's places runs with the user's own rights: inside the
// scope the thread carries the restricted token, whose Administrators group
// counts for denial only, so an access list that admits administrators alone
// refuses it. Wine does not check file access against the token, so the
// token is judged with AccessCheck (tests/support/user_work_record.h).
#include "foundation/places/acting_as_user.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "foundation/scoped_handle.h"
#include "foundation/places/user_work_probe.h"
#include "tests/support/user_work_record.h"

namespace {

bool ThreadHasToken() {
  ScopedKernelHandle token;
  return OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.receive()) != FALSE;
}

}  // namespace

TEST(ActingAsUser, TheScopeRunsWithTheUsersRestrictedTokenAndEndsWithIt) {
  ASSERT_FALSE(ThreadHasToken());
  const test_support::UserWorkRecord record;
  {
    const ActingAsUser acting;
    ASSERT_TRUE(acting.active()) << acting.error();
    EXPECT_TRUE(ThreadActsAsUser());
    ProbeUserWork("inside");
    {
      const ActingAsUser nested;
      EXPECT_TRUE(ThreadActsAsUser());
    }
    EXPECT_TRUE(ThreadActsAsUser()) << "the outer scope holds";
    ProbeUserWork("inside");
  }
  EXPECT_TRUE(record.AllAsUser("inside")) << "refused where only administrators may write, allowed in its own";
  EXPECT_EQ(record.Count("inside"), 2u);
  EXPECT_FALSE(ThreadActsAsUser());
  EXPECT_FALSE(ThreadHasToken()) << "the thread is back to its process's token";
  ProbeUserWork("outside");
  EXPECT_FALSE(record.AllAsUser("outside"));

  // Each thread acts on its own.
  const ActingAsUser acting;
  bool other_thread_acts = true;
  std::thread([&] { other_thread_acts = ThreadActsAsUser(); }).join();
  EXPECT_FALSE(other_thread_acts);
}
