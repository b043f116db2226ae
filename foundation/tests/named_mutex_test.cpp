#include "foundation/named_mutex.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "tests/support/process_runner.h"

namespace {

std::string UniqueName(const char* what) {
  return std::string("pellora-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

// 1 when the child found the mutex existing, 0 when it created it.
DWORD CheckInChild(const std::string& name, bool global) {
  const auto result = test_support::RunChild(L"\"" + (test_support::ExeFolder() / L"test_child.exe").wstring() +
                                             L"\" mutex " + Utf8ToWide(name) + (global ? L" 1" : L" 0"));
  EXPECT_TRUE(result.finished);
  return result.exit_code;
}

}  // namespace

TEST(NamedMutex, CreatedOnceThenFoundInThisProcess) {
  const std::string name = UniqueName("local");
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, false)) << "created";
  EXPECT_TRUE(CheckOrCreateNamedMutex(name, false)) << "found the one this process holds";
  EXPECT_TRUE(CloseNamedMutex(name, false));
  EXPECT_FALSE(CloseNamedMutex(name, false)) << "nothing held any more";
  EXPECT_FALSE(CheckOrCreateNamedMutex(name, false)) << "gone with its only handle";
  EXPECT_TRUE(CloseNamedMutex(name, false));
  EXPECT_FALSE(CloseNamedMutex(UniqueName("never"), false));
}

TEST(NamedMutex, OtherProcessesSeeItWhileThisOneHoldsIt) {
  for (bool global : {false, true}) {
    const std::string name = UniqueName(global ? "global" : "local");
    ASSERT_FALSE(CheckOrCreateNamedMutex(name, global));
    EXPECT_EQ(CheckInChild(name, global), 1u) << global;
    EXPECT_EQ(CheckInChild(name, !global), 0u) << "Global\\ and Local\\ are different objects";
    ASSERT_TRUE(CloseNamedMutex(name, global));
    EXPECT_EQ(CheckInChild(name, global), 0u) << "closed: the child creates it afresh";
  }
}

TEST(NamedMutex, HeldMutexUsesTheSharedSecurityAndIsOwned) {
  const std::string name = UniqueName("owned");
  ASSERT_FALSE(CheckOrCreateNamedMutex(name, false));
  // A second process could wait on it only after this thread lets it go:
  // another thread of this process cannot take it meanwhile.
  ScopedKernelHandle peer(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, Utf8ToWide(name).c_str()));
  ASSERT_TRUE(peer.valid()) << "a peer opens it with the access it is granted";
  DWORD wait = WAIT_FAILED;
  std::thread([&] { wait = WaitForSingleObject(peer.get(), 0); }).join();
  EXPECT_EQ(wait, static_cast<DWORD>(WAIT_TIMEOUT)) << "created owned by the calling thread";
  EXPECT_TRUE(CloseNamedMutex(name, false));
}
