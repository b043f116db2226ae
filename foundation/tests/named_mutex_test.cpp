/*
 * Tests CheckOrCreateNamedMutex and CloseNamedMutex. CheckOrCreateNamedMutex returns false when it
 * creates and holds the mutex, and true when one of the name already counts. CloseNamedMutex
 * releases what this process holds and returns false when nothing is held. A child process started
 * from test_child.exe reports through its exit code whether it found the same name, so the tests
 * can see the mutex from outside and see that the global and session namespaces are apart. Owner
 * checks go through IsTrustedObjectOwner, and MutexOwnerSeam swaps the owner reader for one scope
 * so a mutex reads as another account's.
 */
#include "foundation/named_mutex.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/object_owner.h"
#include "foundation/scoped_handle.h"
#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"
#include "foundation/tests/well_known_sid.h"
#include "tests/support/process_runner.h"

namespace {

// The label, the process id and the millisecond tick count are joined, so separate runs and
// separate labels get separate names. Two calls with the same label within one tick give the same
// name.
std::string UniqueName(const char* what) {
  return std::string("pellora-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

// 1 when the child found the mutex existing, 0 when it created it.
DWORD CheckInChild(const std::string& name, bool global) {
  // The child gets the mutex name in quotes after the word mutex, then 1 for the global namespace
  // or 0 for the session one. Its exit code is the whole answer.
  const auto result = test_support::RunChild(L"\"" + (test_support::ExeFolder() / L"test_child.exe").wstring() +
                                             L"\" mutex " + Utf8ToWide(name) + (global ? L" 1" : L" 0"));
  // A child that did not finish leaves an exit code that means nothing, so that case is reported
  // as a test failure.
  EXPECT_TRUE(result.finished);
  return result.exit_code;
}

}  // namespace

// Walks one session name through create, find and close. After the close, the name's only handle
// is gone, so the third check creates the mutex again and needs a close of its own.
TEST(NamedMutex, CreatedOnceThenFoundInThisProcess) {
  const std::string name = UniqueName("local");
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, false)) << "created";
  EXPECT_TRUE(CheckOrCreateNamedMutex(name, false)) << "found the one this process holds";
  EXPECT_TRUE(CloseNamedMutex(name, false));
  EXPECT_FALSE(CloseNamedMutex(name, false)) << "nothing held any more";
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, false)) << "gone with its only handle";
  EXPECT_TRUE(CloseNamedMutex(name, false));
  // A name this process never created gives false.
  EXPECT_FALSE(CloseNamedMutex(UniqueName("never"), false));
}

TEST(NamedMutex, OtherProcessesSeeItWhileThisOneHoldsIt) {
  // Runs once per namespace. The child is asked with the same flag to find the mutex, and with the
  // opposite flag to show that the other namespace has no object of that name.
  for (bool global : {false, true}) {
    const std::string name = UniqueName(global ? "global" : "local");
    ASSERT_FALSE(CheckOrCreateNamedMutex(name, global));
    EXPECT_EQ(CheckInChild(name, global), 1u) << global;
    EXPECT_EQ(CheckInChild(name, !global), 0u) << "Global\\ and Local\\ are different objects";
    ASSERT_TRUE(CloseNamedMutex(name, global));
    // Exit code 0 after the close shows that this process kept no other handle that would hold the
    // object alive.
    EXPECT_EQ(CheckInChild(name, global), 0u) << "closed: the child creates it afresh";
  }
}

// CheckOrCreateNamedMutex creates the mutex owned by the calling thread. A handle opened by name
// is waited on from another thread with a zero timeout, and that wait must time out.
TEST(NamedMutex, HeldMutexUsesTheSharedSecurityAndIsOwned) {
  const std::string name = UniqueName("owned");
  ASSERT_FALSE(CheckOrCreateNamedMutex(name, false));
  // A second process could wait on it only after this thread lets it go:
  // another thread of this process cannot take it meanwhile.
  ScopedKernelHandle peer(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, Utf8ToWide(name).c_str()));
  // The open succeeds only if the mutex's security grants wait and modify rights to a handle
  // opened by name.
  ASSERT_TRUE(peer.valid()) << "a peer opens it with the access it is granted";
  DWORD wait = WAIT_FAILED;
  // A fresh thread is needed because a mutex can be taken again by the thread that owns it, so a
  // wait on this thread would return at once.
  std::thread([&] { wait = WaitForSingleObject(peer.get(), 0); }).join();
  EXPECT_EQ(wait, static_cast<DWORD>(WAIT_TIMEOUT)) << "created owned by the calling thread";
  EXPECT_TRUE(CloseNamedMutex(name, false));
}

namespace {

// Another local account's SID.
SidBytes OtherUserSid() {
  PSID sid = nullptr;
  // The SID text becomes a system-allocated SID; GetLengthSid bytes are copied into SidBytes, and
  // LocalFree releases the allocation as ConvertStringSidToSidW requires.
  ConvertStringSidToSidW(L"S-1-5-21-1111111111-2222222222-3333333333-1044", &sid);
  const auto* bytes = static_cast<const BYTE*>(sid);
  SidBytes copy(bytes, bytes + GetLengthSid(sid));
  LocalFree(sid);
  return copy;
}

// Reads every mutex's owner as `owner` for the test's length.
class MutexOwnerSeam {
 public:
  // Installs a reader that ignores the handle and returns the captured owner. The destructor
  // clears it with nullptr, so an ASSERT that leaves the scope early still removes the seam.
  explicit MutexOwnerSeam(SidBytes owner) {
    SetMutexOwnerReaderForTesting([owner](HANDLE) { return owner; });
  }
  ~MutexOwnerSeam() { SetMutexOwnerReaderForTesting(nullptr); }
};

}  // namespace

// The owner the system gives a mutex made here with the product's shared
// security counts as the product's.
TEST(NamedMutex, AMutexMadeHereHasAnOwnerThatIsTrusted) {
  const std::wstring name = Utf8ToWide(UniqueName("owner"));
  // The mutex is made directly with the shared permissive attributes. KernelObjectOwner then reads
  // the owner the system actually assigned, with no seam installed, and OwnObjectOwners must
  // accept that owner.
  ScopedKernelHandle made(CreateMutexW(GetPermissiveSecurityAttributes(), TRUE, name.c_str()));
  ASSERT_TRUE(made.valid());
  const SidBytes owner = KernelObjectOwner(made.get());
  ASSERT_FALSE(owner.empty());
  EXPECT_TRUE(IsTrustedObjectOwner(owner, OwnObjectOwners()));
}

// IsTrustedObjectOwner accepts Local System, the built-in Administrators group and any SID in the
// list passed to it. It refuses another user, broad groups, empty bytes and bytes that are no SID.
TEST(NamedMutex, OnlySystemAdministratorsAndTheUserAreTrustedOwners) {
  const std::vector<SidBytes> user = {InteractiveUserSid()};
  ASSERT_FALSE(user[0].empty());
  EXPECT_TRUE(IsTrustedObjectOwner(WellKnownSid(WinLocalSystemSid), user));
  EXPECT_TRUE(IsTrustedObjectOwner(WellKnownSid(WinBuiltinAdministratorsSid), user));
  EXPECT_TRUE(IsTrustedObjectOwner(user[0], user));
  EXPECT_FALSE(IsTrustedObjectOwner(user[0], {})) << "the user only when named";
  EXPECT_FALSE(IsTrustedObjectOwner(OtherUserSid(), user));
  EXPECT_FALSE(IsTrustedObjectOwner(WellKnownSid(WinBuiltinUsersSid), user));
  EXPECT_FALSE(IsTrustedObjectOwner(WellKnownSid(WinWorldSid), user));
  EXPECT_FALSE(IsTrustedObjectOwner(WellKnownSid(WinAuthenticatedUserSid), user));
  EXPECT_FALSE(IsTrustedObjectOwner({}, user));
  EXPECT_FALSE(IsTrustedObjectOwner({1, 2, 3}, user)) << "not a SID";
}

// Another account created the well-known name first to stop every install:
// its mutex is ignored, and this run checks its session's own namespace.
TEST(NamedMutex, AMutexOfAnotherAccountIsIgnoredAndTheSessionsNameIsUsed) {
  const std::string name = UniqueName("squatted");
  // A separate handle creates the global mutex first, with default security, and the seam makes
  // its owner read as another account.
  ScopedKernelHandle squatter(CreateMutexW(nullptr, TRUE, Utf8ToWide("Global\\" + name).c_str()));
  ASSERT_TRUE(squatter.valid());
  {
    MutexOwnerSeam foreign(OtherUserSid());
    // False here means that CheckOrCreateNamedMutex rejected the global mutex and created one in
    // the session namespace in its place.
    EXPECT_FALSE(CheckOrCreateNamedMutex(name, true)) << "not another installer";
  }
  ScopedKernelHandle session(OpenMutexW(SYNCHRONIZE, FALSE, Utf8ToWide(name).c_str()));
  EXPECT_TRUE(session.valid()) << "this run holds the session's mutex instead";
  // The seam is gone, and the call is still made with global set; the expected result is that this
  // process's own session mutex is found.
  EXPECT_TRUE(CheckOrCreateNamedMutex(name, true)) << "a second check of this process finds its own";
  EXPECT_EQ(CheckInChild(name, false), 1u) << "another installer of the session sees this one";
  // The close with global set must release the session mutex held in the global one's place.
  // Resetting the test's own handle then lets the child create the name afresh.
  EXPECT_TRUE(CloseNamedMutex(name, true));
  session.reset();
  EXPECT_EQ(CheckInChild(name, false), 0u) << "released";
}

TEST(NamedMutex, AMutexOfSystemAdministratorsOrTheUserCounts) {
  // For each accepted owner, an existing global mutex counts as one that is already there. The
  // check returns true and holds nothing, so the close has nothing to release.
  for (const SidBytes& owner :
       {WellKnownSid(WinLocalSystemSid), WellKnownSid(WinBuiltinAdministratorsSid), InteractiveUserSid()}) {
    const std::string name = UniqueName("trusted");
    ScopedKernelHandle other(CreateMutexW(nullptr, TRUE, Utf8ToWide("Global\\" + name).c_str()));
    ASSERT_TRUE(other.valid());
    MutexOwnerSeam trusted(owner);
    EXPECT_TRUE(CheckOrCreateNamedMutex(name, true));
    EXPECT_FALSE(CloseNamedMutex(name, true)) << "nothing of its own held";
  }
}

// A session mutex of another owner too: nothing is held and the run goes on.
TEST(NamedMutex, ASessionMutexOfAnotherAccountIsIgnoredToo) {
  const std::string name = UniqueName("squatted-local");
  // Both namespaces already hold the name and both read as another account's. Every check then
  // returns false without holding anything, so both closes return false.
  ScopedKernelHandle global(CreateMutexW(nullptr, TRUE, Utf8ToWide("Global\\" + name).c_str()));
  ScopedKernelHandle local(CreateMutexW(nullptr, TRUE, Utf8ToWide(name).c_str()));
  ASSERT_TRUE(global.valid() && local.valid());
  MutexOwnerSeam foreign(OtherUserSid());
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, true));
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, false));
  EXPECT_FALSE(CloseNamedMutex(name, true));
  EXPECT_FALSE(CloseNamedMutex(name, false));
}
