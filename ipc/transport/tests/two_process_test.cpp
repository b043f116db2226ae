/*
 * Two-process tests that start the transport's child program through StartChild. The parent and
 * the child exchange messages over global channels: an echo round trip, a receiver that never
 * reads and is forced out, and four writers in two processes whose rounds the parent acknowledges.
 * Each test reads the child's exit code and, where used, its captured stdout and stderr. It then
 * checks the queue's connection count directly.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <vector>

#include "foundation/text_encoding.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/tests/stress_message.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "tests/support/process_runner.h"

namespace {

using transport_test::Pattern;
using transport_test::UniqueName;
using transport_test::WaitForReceiver;

constexpr DWORD kChildTimeoutMs = 120000;

// Runs the transport's child program on its own thread; `capture`, when not
// empty, receives its standard output and error.
std::future<test_support::ChildResult> StartChild(const std::wstring& arguments,
                                                  const std::filesystem::path& capture = {}) {
  // The executable path is quoted so a folder with spaces stays one argument, and --capture comes
  // before the test's own arguments.
  std::wstring command = L"\"" + (test_support::ExeFolder() / L"ipc_transport_child.exe").wstring() + L"\"";
  if (!capture.empty()) command += L" --capture \"" + capture.wstring() + L"\"";
  command += L" " + arguments;
  // std::launch::async runs the child at the same time as the test, and get() blocks until
  // RunChild ends it or gives up after kChildTimeoutMs.
  return std::async(std::launch::async, [command] { return test_support::RunChild(command, {}, kChildTimeoutMs); });
}

std::wstring Wide(const std::string& text) { return Utf8ToWide(text); }

TEST(TwoProcesses, EverySizeMakesTheRoundTripThroughAnotherProcess) {
  // The sizes sit on either side of 64 and of 1016, and 5000 is well above both.
  const std::size_t sizes[] = {1, 63, 64, 65, 1016, 1017, 5000};
  const std::string there = UniqueName("echo-in");
  const std::string back = UniqueName("echo-out");
  ipc::channel replies(back, true);
  // The reply receiver connects before the child starts, so the child's echoes always find a
  // receiver.
  ASSERT_TRUE(replies.connect(ipc::channel_mode::receiver));
  auto child = StartChild(L"echo 1 " + Wide(there) + L" " + Wide(back) + L" " + std::to_wstring(std::size(sizes)));
  // Sending before the child's receiver is connected would leave the message with no reader.
  ASSERT_TRUE(WaitForReceiver(there, true, 30000));

  ipc::channel requests(there, true);
  ASSERT_TRUE(requests.connect(ipc::channel_mode::sender));
  for (std::size_t size : sizes) {
    // The seed is size + 11, so every size gets its own bytes, for example size 63 uses seed 74.
    const std::vector<std::uint8_t> message = Pattern(size, static_cast<std::uint32_t>(size) + 11);
    ASSERT_TRUE(requests.send(message.data(), message.size(), 0)) << size;
    ipc::buffer echoed = replies.recv(30000);
    ASSERT_EQ(echoed.size(), size);
    EXPECT_EQ(std::memcmp(echoed.data(), message.data(), size), 0) << size;
  }
  const test_support::ChildResult result = child.get();
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u);
}

TEST(TwoProcesses, TwoHundredFiftySeventhFragmentForcesTheLaggingReceiverOut) {
  const std::string name = UniqueName("lagging");
  ipc::channel lagging(name, true);
  // This receiver connects but never reads while the child sends its 257 messages.
  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  const std::filesystem::path capture = test_support::MakeTempFolder(L"transport-lagging");
  const test_support::ChildResult result = StartChild(L"send-small 1 " + Wide(name) + L" 257", capture).get();
  ASSERT_TRUE(result.finished);
  // The child exits with the number of sends that succeeded.
  EXPECT_EQ(result.exit_code, 256u) << "256 fragments fit, the 257th finds no receiver left";
  EXPECT_EQ(test_support::ReadFileBytes(capture / L"stdout.txt"),
            "force_push: msg_id = 256, remain = -60, size = 4\n"
            "force_push: k = 0, cc = 1, rem_cc = 1\n");
  EXPECT_EQ(test_support::ReadFileBytes(capture / L"stderr.txt"), "");

  ipc::queue queue;
  ASSERT_TRUE(queue.open(name, true));
  // Zero connections shows that the lagging receiver was disconnected by the forced write.
  EXPECT_EQ(queue.connections(), 0u);
  // The failed write overwrote nothing: what was written before stays
  // readable, and nothing more comes.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(lagging.recv(0).size(), 4u) << i;
  // recv(0) returns at once, so an empty buffer here means nothing beyond the 256 messages is
  // queued.
  EXPECT_TRUE(lagging.recv(0).empty());
}

// Writers in two processes, two threads each, send rounds of messages; the
// receiver acknowledges each round so the queue never fills. Every message
// must arrive, each writer's in order, and no write may be forced.
TEST(TwoProcesses, WritersInTwoProcessesArriveInOrderWithoutForcing) {
  constexpr int kProcesses = 2;
  constexpr int kWritersPerProcess = 2;
  constexpr int kWriters = kProcesses * kWritersPerProcess;
  constexpr int kRounds = 40;
  constexpr int kPerRound = 12;  // at most 4 x 12 x 4 fragments outstanding
  const std::string name = UniqueName("stress");
  // Each writer's acknowledgement channel is this prefix followed by its writer index, for example
  // "...-3" for writer 3.
  const std::string ack_prefix = UniqueName("stress-ack") + "-";
  ipc::channel receiver(name, true);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));

  std::vector<std::filesystem::path> captures;
  std::vector<std::future<test_support::ChildResult>> children;
  for (int p = 0; p < kProcesses; ++p) {
    captures.push_back(test_support::MakeTempFolder(L"transport-stress"));
    // Each child gets the index of its first writer (0 or 2), its writer count, and the round
    // size.
    children.push_back(StartChild(L"stress 1 " + Wide(name) + L" " + Wide(ack_prefix) + L" " +
                                      std::to_wstring(p * kWritersPerProcess) + L" " +
                                      std::to_wstring(kWritersPerProcess) + L" " + std::to_wstring(kRounds) +
                                      L" " + std::to_wstring(kPerRound),
                                  captures.back()));
  }

  std::vector<std::uint32_t> next(kWriters, 0);
  std::map<std::uint32_t, std::unique_ptr<ipc::channel>> acks;
  int received = 0;
  // Order is kept as a flag rather than asserted, so one message out of order does not stop the
  // loop that sends acknowledgements the children wait for.
  bool in_order = true;
  while (received < kWriters * kRounds * kPerRound) {
    ipc::buffer message = receiver.recv(30000);
    ASSERT_FALSE(message.empty()) << "after " << received << " messages";
    std::uint32_t writer = 0, sequence = 0;
    ASSERT_GE(message.size(), 8u);
    // Bytes 0 to 3 hold the writer index and bytes 4 to 7 hold its sequence number, which selects
    // the expected StressMessage.
    std::memcpy(&writer, message.data(), 4);
    std::memcpy(&sequence, static_cast<const std::uint8_t*>(message.data()) + 4, 4);
    ASSERT_LT(writer, static_cast<std::uint32_t>(kWriters));
    const std::vector<std::uint8_t> expected = transport_test::StressMessage(writer, sequence);
    ASSERT_EQ(message.size(), expected.size());
    EXPECT_EQ(std::memcmp(message.data(), expected.data(), expected.size()), 0);
    in_order = in_order && sequence == next[writer];
    // next follows the last sequence seen, so one message out of order does not also flag every
    // message after it.
    next[writer] = sequence + 1;
    ++received;
    message.reset();
    // A round is complete when a writer's next sequence is a multiple of kPerRound.
    if (next[writer] % kPerRound == 0) {
      auto& ack = acks[writer];
      // The acknowledgement channel is made on a writer's first finished round and then kept in
      // the map for later rounds.
      if (!ack) {
        ack = std::make_unique<ipc::channel>(ack_prefix + std::to_string(writer), true);
        ASSERT_TRUE(ack->connect(ipc::channel_mode::sender));
      }
      // Example: after sequence 11, next is 12 and round 0 is acknowledged; after sequence 23,
      // round 1 is acknowledged.
      const std::int32_t round = static_cast<std::int32_t>(next[writer] / kPerRound) - 1;
      ASSERT_TRUE(ack->send(&round, sizeof round, 0));
    }
  }
  EXPECT_TRUE(in_order);
  for (int p = 0; p < kProcesses; ++p) {
    const test_support::ChildResult result = children[p].get();
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u);
    // Any stdout output from a child would be a forced-write notice.
    EXPECT_EQ(test_support::ReadFileBytes(captures[p] / L"stdout.txt"), "") << "a write was forced";
    EXPECT_EQ(test_support::ReadFileBytes(captures[p] / L"stderr.txt"), "");
  }
  ipc::queue queue;
  ASSERT_TRUE(queue.open(name, true));
  // atomic_ref reads the shared epoch as an atomic, because other processes write the same
  // segment; it must still be 0.
  EXPECT_EQ(std::atomic_ref<std::uint64_t>(queue.segment()->epoch).load(), 0u);
  // Only this test's receiver remains connected once the children have exited.
  EXPECT_EQ(queue.connections(), 1u);
}

}  // namespace
