// The collection host's lookup: its answer reaches the upload, a dotted
// address needs none, the transport's stop frees the upload worker from a
// lookup that hangs, and the stop's wait for the lookup threads is bounded.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "report/upload/host_lookup.h"
#include "report/utils/win_handle.h"

namespace Trovel {
namespace {

constexpr uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order
constexpr auto kGenerousWait = std::chrono::seconds(60);

std::shared_ptr<KernelHandle> ManualEvent() {
  return std::make_shared<KernelHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

TEST(HostLookup, TheAnswerOfTheLookupIsGiven) {
  EXPECT_EQ(LookUpIpv4("collection", nullptr, [](const std::string& host) {
              return host == "collection" ? std::optional<uint32_t>(kLoopback) : std::nullopt;
            }),
            kLoopback);
  EXPECT_EQ(LookUpIpv4("other", nullptr, [](const std::string&) { return std::optional<uint32_t>(); }),
            std::nullopt);
  // The system's own lookup of a numeric address.
  WSADATA wsa;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  EXPECT_EQ(SystemIpv4Lookup("127.0.0.1"), kLoopback);
  WSACleanup();
}

TEST(HostLookup, ADottedAddressIsTakenWithoutALookup) {
  int lookups = 0;
  const Ipv4Lookup counted = [&lookups](const std::string&) {
    ++lookups;
    return std::optional<uint32_t>();
  };
  EXPECT_EQ(LookUpIpv4("127.0.0.1", nullptr, counted), kLoopback);
  EXPECT_EQ(LookUpIpv4("127.0.0.1.example", nullptr, counted), std::nullopt);
  EXPECT_EQ(lookups, 1);
}

TEST(HostLookup, TheStopEndsTheWaitForALookupThatHangs) {
  const auto started = ManualEvent();
  const auto release = ManualEvent();
  const KernelHandle cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A lookup that does not return until the test lets it.
  const Ipv4Lookup hanging = [started, release](const std::string&) {
    SetEvent(started->get());
    WaitForSingleObject(release->get(), INFINITE);
    return std::optional<uint32_t>(kLoopback);
  };
  auto upload = std::async(std::launch::async, [&] { return LookUpIpv4("collection", cancel.get(), hanging); });
  ASSERT_EQ(WaitForSingleObject(started->get(), 60000), WAIT_OBJECT_0);
  SetEvent(cancel.get());
  const bool ended = upload.wait_for(kGenerousWait) == std::future_status::ready;
  // The stop's wait for the lookup threads ends at its bound while one hangs.
  const bool threads_ended_early = WaitForLookupThreads(100);
  // Only now does the lookup return; the worker did not wait for it.
  SetEvent(release->get());
  ASSERT_TRUE(ended) << "the stop did not end the wait for the lookup";
  EXPECT_EQ(upload.get(), std::nullopt);
  EXPECT_FALSE(threads_ended_early);
  // Once it returns, its thread ends, and the wait sees it.
  EXPECT_TRUE(WaitForLookupThreads(60000));
}

}  // namespace
}  // namespace Trovel
