/*
 * Tests process lookup by executable name, the CPU-usage sampler and the user's locale strings,
 * all against this running test process. The CPU test keeps every hardware thread busy while it
 * polls, so that the second sample must show a nonzero share.
 */
#include "foundation/process_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/locale_info.h"
#include "foundation/process_cpu_usage.h"

TEST(ProcessLookup, FindsThisProgramByNameInAnyCase) {
  // Matching ignores case but needs the whole file name, extension included. An empty name matches
  // nothing.
  const std::vector<ScopedKernelHandle> handles = GetProcessHandlesByName(L"FOUNDATION_TEST.exe");
  bool found_self = false;
  for (const auto& handle : handles) {
    EXPECT_TRUE(handle.valid());
    found_self = found_self || GetProcessId(handle.get()) == GetCurrentProcessId();
  }
  EXPECT_TRUE(found_self);
  EXPECT_NE(FindProcessIdByName(L"foundation_test.exe"), 0u);

  EXPECT_TRUE(GetProcessHandlesByName(L"").empty());
  EXPECT_TRUE(GetProcessHandlesByName(L"no-such-program.exe").empty());
  EXPECT_EQ(FindProcessIdByName(L"no-such-program.exe"), 0u);
  EXPECT_EQ(FindProcessIdByName(L"foundation_test"), 0u) << "the whole file name must match";
}

TEST(ProcessCpuUsage, NeedsTwoSamplesAQuarterSecondApart) {
  // Get returns -1 until a second sample is taken more than 250 ms after the first.
  ProcessCpuUsage usage(GetCurrentProcessId());
  const auto first_sample = std::chrono::steady_clock::now();
  EXPECT_EQ(usage.Get(), -1) << "one sample";
  EXPECT_EQ(usage.Get(), -1) << "too soon for a second";

  // Keep every processor of this process busy over the interval.
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  // max guards against hardware_concurrency reporting 0, which would start no spinner at all.
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
    spinners.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const auto start = std::chrono::steady_clock::now();
  int16_t measured = -1;
  // A sample is taken only once more than 250 ms have passed.
  while (measured == -1 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    measured = usage.Get();
  }
  const auto measured_after = std::chrono::steady_clock::now() - first_sample;
  stop = true;
  for (auto& spinner : spinners) spinner.join();
  // More than 250 ms by the system's tick count, whose steps may be coarser.
  EXPECT_GE(measured_after, std::chrono::milliseconds(230));
  EXPECT_GT(measured, 0);
  // Even with every processor spinning the value must stay at most 100, so it is a share of the
  // whole machine.
  EXPECT_LE(measured, 100);

  EXPECT_EQ(ProcessCpuUsage(0xFFFFFFF0).Get(), -1) << "a process that cannot be opened";
}

// The locale must end in a dash followed by exactly the region, with a non-empty language before
// it; for example, region US with locale en-US.
TEST(LocaleInfo, LocaleIsLanguageDashRegion) {
  const std::wstring region = GetUserRegion();
  const std::wstring locale = GetUserLocale();
  ASSERT_GE(locale.size(), region.size() + 2);
  EXPECT_EQ(locale.substr(locale.size() - region.size() - 1), L"-" + region);
  EXPECT_NE(locale.substr(0, locale.size() - region.size() - 1), L"");
}
