#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "ipc/transport/backoff.h"
#include "ipc/transport/condition.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/sync.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "ipc/transport/waiter.h"
#include "tests/support/process_runner.h"

namespace {

using transport_test::UniqueName;

// The shared counter of threads waiting on waiter `name`'s condition.
std::int32_t WaitingCount(shm::handle& counter) { return *static_cast<volatile std::int32_t*>(counter.get()); }

bool OpenCounter(shm::handle& counter, const std::string& waiter_name, bool global) {
  return counter.acquire(ipc::names::join(ipc::names::kConditionCounter,
                                          ipc::names::join(ipc::names::kWaiterCondition, waiter_name)),
                         sizeof(std::int32_t), global);
}

TEST(SharedSegment, SecondOpenSharesTheSegmentAndRefusesOneTooSmallForItsLayout) {
  const std::string name = UniqueName("segment");
  shm::handle first;
  ASSERT_TRUE(first.acquire(name, 100, false));
  EXPECT_EQ(first.size(), 4096u) << "the usable size is the whole mapped region";
  std::memcpy(first.get(), "shared", 7);

  shm::handle second;
  ASSERT_TRUE(second.acquire(name, 4096, false));
  EXPECT_NE(second.get(), first.get());
  EXPECT_STREQ(static_cast<const char*>(second.get()), "shared");

  shm::handle larger;
  EXPECT_FALSE(larger.acquire(name, 8192, false)) << "an existing segment smaller than asked is refused";
  EXPECT_FALSE(larger.valid());
}

TEST(SharedSegment, GlobalAndLocalAreDistinctAndEmptyNamesFail) {
  const std::string name = UniqueName("namespaces");
  shm::handle global;
  shm::handle local;
  ASSERT_TRUE(global.acquire(name, 64, true));
  ASSERT_TRUE(local.acquire(name, 64, false));
  *static_cast<char*>(global.get()) = 'G';
  EXPECT_EQ(*static_cast<char*>(local.get()), 0);

  // The kernel names every process of the product derives.
  ScopedKernelHandle by_name(
      OpenFileMappingW(FILE_MAP_READ, FALSE, Utf8ToWide("Global\\__IPC_SHM__" + name).c_str()));
  EXPECT_TRUE(by_name.valid());

  shm::handle nameless;
  EXPECT_FALSE(nameless.acquire("", 64, false));
  EXPECT_EQ(shm::acquire("", 64, false), nullptr);
}

TEST(Waiter, ObjectsCarryTheirSharedNamesAndTheLockIgnoresTheNamespace) {
  const std::string name = UniqueName("waiter-names");
  ipc::waiter global_waiter;
  ASSERT_TRUE(global_waiter.open(name, true));
  const struct {
    const char* prefix;
    bool is_mutex;
  } expected[] = {{"Global\\_cond_sem__waiter_cond_", false},
                  {"Global\\_cond_lock__waiter_cond_", true},
                  {"_waiter_lock_", true}};
  for (const auto& object : expected) {
    const std::wstring kernel_name = Utf8ToWide(object.prefix + name);
    ScopedKernelHandle opened(object.is_mutex ? OpenMutexW(SYNCHRONIZE, FALSE, kernel_name.c_str())
                                              : OpenSemaphoreW(SYNCHRONIZE, FALSE, kernel_name.c_str()));
    EXPECT_TRUE(opened.valid()) << object.prefix;
  }
  shm::handle counter;
  EXPECT_TRUE(OpenCounter(counter, name, true));

  // Another namespace has its own condition; the lock, named without a
  // prefix, is the caller's session object whatever the flag.
  ScopedKernelHandle local_semaphore(
      OpenSemaphoreW(SYNCHRONIZE, FALSE, Utf8ToWide("Local\\_cond_sem__waiter_cond_" + name).c_str()));
  EXPECT_FALSE(local_semaphore.valid());
  ScopedKernelHandle global_lock(
      OpenMutexW(SYNCHRONIZE, FALSE, Utf8ToWide("Global\\_waiter_lock_" + name).c_str()));
  EXPECT_FALSE(global_lock.valid());
}

TEST(Waiter, BroadcastWakesWaitersAndLeavesNoCountBehind) {
  const std::string name = UniqueName("waiter-wake");
  ipc::waiter waiter;
  ASSERT_TRUE(waiter.open(name, false));
  shm::handle counter;
  ASSERT_TRUE(OpenCounter(counter, name, false));

  waiter.broadcast();
  EXPECT_EQ(WaitingCount(counter), 0) << "a broadcast with nobody waiting posts nothing";

  EXPECT_EQ(waiter.wait_for([] { return false; }, 30), ipc::waiter::wait_result::timed_out);
  EXPECT_EQ(WaitingCount(counter), 0) << "a timed-out wait takes itself off the count";

  // Another process's waiter on the same name wakes this one.
  std::atomic<bool> ready{false};
  std::atomic<int> tests{0};
  ipc::waiter::wait_result result{};
  std::thread sleeper([&] {
    result = waiter.wait_for([&] { return ++tests, ready.load(); }, 10000);
  });
  while (WaitingCount(counter) == 0) Sleep(1);
  ready = true;
  ipc::waiter peer;
  ASSERT_TRUE(peer.open(name, false));
  peer.broadcast();
  sleeper.join();
  EXPECT_EQ(result, ipc::waiter::wait_result::satisfied);
  EXPECT_EQ(tests.load(), 2);
  EXPECT_EQ(WaitingCount(counter), 0);
}

TEST(Waiter, QuitEndsTheWaitsOfThisProcess) {
  ipc::waiter waiter;
  ASSERT_TRUE(waiter.open(UniqueName("waiter-quit"), false));
  ipc::waiter::wait_result result{};
  std::thread sleeper([&] { result = waiter.wait_for([] { return false; }, ipc::kInfinite); });
  Sleep(20);
  waiter.quit_waiting();
  sleeper.join();
  EXPECT_EQ(result, ipc::waiter::wait_result::quit);
  EXPECT_EQ(waiter.wait_for([] { return false; }, ipc::kInfinite), ipc::waiter::wait_result::quit);
}

// How a stopping thread ends another's wait without touching what other
// processes share: only that thread's wait ends, the waiter's count is left
// right, and an interruption that comes before the wait ends the next one.
TEST(Waiter, AnInterruptionEndsOnlyThatThreadsWaitAndIsNeverLost) {
  const std::string name = UniqueName("waiter-interrupt");
  ipc::waiter waiter;
  ASSERT_TRUE(waiter.open(name, false));
  shm::handle counter;
  ASSERT_TRUE(OpenCounter(counter, name, false));
  auto own_thread = [] {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, THREAD_SET_CONTEXT, FALSE, 0);
    return ScopedKernelHandle(self);
  };

  std::atomic<HANDLE> interrupted_thread = nullptr;
  ipc::waiter::wait_result interrupted_result{}, other_result{};
  std::thread interrupted([&] {
    ScopedKernelHandle self = own_thread();
    interrupted_thread = self.get();
    interrupted_result = waiter.wait_for([] { return false; }, ipc::kInfinite);
  });
  std::thread other([&] { other_result = waiter.wait_for([] { return false; }, ipc::kInfinite); });
  for (int i = 0; i < 15000 && WaitingCount(counter) != 2; ++i) Sleep(1);
  ASSERT_EQ(WaitingCount(counter), 2);

  EXPECT_TRUE(ipc::interrupt_wait(interrupted_thread.load()));
  interrupted.join();
  EXPECT_EQ(interrupted_result, ipc::waiter::wait_result::interrupted);
  EXPECT_EQ(WaitingCount(counter), 1) << "the other thread still waits, counted once";

  const ScopedKernelHandle self = own_thread();
  ASSERT_TRUE(ipc::interrupt_wait(self.get()));
  EXPECT_EQ(waiter.wait_for([] { return false; }, ipc::kInfinite), ipc::waiter::wait_result::interrupted)
      << "an interruption before the wait ends it at once";

  waiter.quit_waiting();
  other.join();
  EXPECT_EQ(other_result, ipc::waiter::wait_result::quit);
  EXPECT_EQ(WaitingCount(counter), 0);
}

TEST(NamedMutex, AbandonedMutexIsTakenOverWithOneNotice) {
  const std::filesystem::path folder = test_support::MakeTempFolder(L"transport-abandon");
  const std::wstring command = L"\"" + (test_support::ExeFolder() / L"ipc_transport_child.exe").wstring() +
                               L"\" --capture \"" + folder.wstring() + L"\" abandon " +
                               Utf8ToWide(UniqueName("abandon"));
  const test_support::ChildResult child = test_support::RunChild(command, {}, 30000);
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.exit_code, 0u);
  const std::string out = test_support::ReadFileBytes(folder / L"stdout.txt");
  EXPECT_TRUE(out.starts_with("fail WaitForSingleObject[") && out.ends_with("]: WAIT_ABANDONED, try again.\n") &&
              out.find('\n') == out.size() - 1)
      << out;
  EXPECT_EQ(test_support::ReadFileBytes(folder / L"stderr.txt"), "");
}

TEST(SpinLock, KeepsCountersExactUnderContention) {
  ipc::spin_lock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        ipc::scoped_lock<ipc::spin_lock> held(lock);
        counter = counter + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace
