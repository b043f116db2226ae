// The endpoint's receive task: it reads each message from a copy of its own,
// so a writer that changes shared memory after the nesting check gets
// nothing past it; a task held up so long that a forced write pushes it off
// its channel takes a new place by itself; and stopping never waits without
// bound on a task that does not come back (a message whose handling hangs):
// such a task is let go, and it closes its channel once it ends; fragments
// whose sizes are damage are skipped without holding up what follows, and
// while they keep coming a stop still wakes the task, which ends and is
// joined.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/bounded_json.h"
#include "ipc/ipc_constants.h"
#include "ipc/ipc_packet.h"
#include "ipc/ipc_receiver.h"
#include "ipc/quality_monitor.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/queue_layout.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "tests/support/test_product.h"

namespace {

using namespace std::chrono_literals;

std::string UniqueChannel() {
  return "ipc-receiver-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
}

// Stands for a packet whose handling does not come back.
class StuckSink {
 public:
  void Hold(std::shared_ptr<ipc::IpcPacket>) {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 15s, [&] { return entered_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// Records what the task hands over; holds the task in its first packet
// until released when asked to.
class RecordingSink {
 public:
  explicit RecordingSink(bool hold_first) : held_(hold_first) {}
  void Take(std::shared_ptr<ipc::IpcPacket> packet) {
    std::unique_lock lock(mutex_);
    packets_.push_back(*packet);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  bool WaitFor(const std::function<bool(const std::vector<ipc::IpcPacket>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 15s, [&] { return done(packets_); });
  }
  std::vector<ipc::IpcPacket> packets() {
    std::lock_guard lock(mutex_);
    return packets_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ipc::IpcPacket> packets_;
  bool held_;
};

std::size_t CountOf(const std::vector<ipc::IpcPacket>& packets, std::int32_t msg_id) {
  std::size_t count = 0;
  for (const ipc::IpcPacket& packet : packets) count += packet.msg_id == msg_id ? 1 : 0;
  return count;
}

std::string PacketText(int msg_id, const std::string& data_json, const std::string& extra = "") {
  return R"({"data":)" + data_json + R"(,"from":10001,"msg_id":)" + std::to_string(msg_id) + R"(,"to":10008)" + extra +
         "}" + std::string(1, '\0');
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Receiver, ShutdownLetsAStuckTaskGoAndTheTaskClosesItsChannelWhenItEnds) {
  // Outlive the task, which is let go.
  static std::atomic<bool> stopping = false;
  static ipc::IpcQualityMonitor monitor;
  static StuckSink sink;
  const std::string name = UniqueChannel();
  auto receiver = std::make_unique<ipc::IpcReceiver>(
      stopping, monitor, [](std::shared_ptr<ipc::IpcPacket> packet, std::size_t) { sink.Hold(std::move(packet)); });
  receiver->Start(name, false);

  ipc::queue own_queue;
  ASSERT_TRUE(own_queue.open(name, false));
  ASSERT_EQ(own_queue.connections(), 1u);
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::string text = R"({"data":{},"from":10001,"msg_id":1,"to":10008})" + std::string(1, '\0');
  ASSERT_TRUE(sender.send(text.data(), text.size(), 0));
  ASSERT_TRUE(sink.WaitEntered());

  stopping = true;
  EXPECT_FALSE(receiver->WaitForStop(50ms));
  std::atomic<bool> destroyed = false;
  std::thread destroying([&] {
    receiver.reset();
    destroyed = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }, 5s)) << "destroying the receiver waits for its task";
  EXPECT_EQ(own_queue.connections(), 1u) << "the task still holds its place";

  sink.Release();
  destroying.join();
  EXPECT_TRUE(WaitUntil([&] { return own_queue.connections() == 0; }, 15s)) << "the ended task closed its channel";
}

// A writer changes the message in its chunk after the nesting check: a
// string of brackets becomes arrays 200 levels deep, past the bound. The
// task parses the copy it checked, so the packet keeps its string. The
// message has a chunk size of its own (16 KiB), so no other test takes the
// chunk meanwhile.
TEST(Receiver, AMessageChangedInSharedMemoryAfterTheCheckIsReadAsChecked) {
  static std::atomic<bool> stopping = false;
  static ipc::IpcQualityMonitor monitor;
  static RecordingSink sink(false);
  const std::string name = UniqueChannel();
  ipc::IpcReceiver receiver(stopping, monitor,
                            [](std::shared_ptr<ipc::IpcPacket> packet, std::size_t) { sink.Take(std::move(packet)); });
  receiver.Start(name, false);

  const std::string brackets = std::string(200, '[') + std::string(200, ']');
  const std::string padding = R"(,"pad":")" + std::string(15500, 'x') + "\"";
  const std::string checked = PacketText(1, '"' + brackets + '"', padding);
  const std::string changed = PacketText(1, ' ' + brackets + ' ', padding);
  ASSERT_EQ(checked.size(), changed.size());
  ASSERT_EQ(ipc::chunk_size_for(checked.size()), 16384u);
  ASSERT_FALSE(ParseBoundedJson(std::string_view(changed.data(), changed.size() - 1)))
      << "the changed text nests too deep to pass the check";

  std::atomic<bool> rewritten = false;
  SetNestingCheckedHookForTesting([&] {
    for (std::int32_t id = 0; id < ipc::kChunkCount && !rewritten; ++id) {
      void* payload = ipc::find_storage(id, checked.size());
      if (payload && std::memcmp(payload, checked.data(), checked.size()) == 0) {
        std::memcpy(payload, changed.data(), changed.size());
        rewritten = true;
      }
    }
  });
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  ASSERT_TRUE(sender.send(checked.data(), checked.size(), 0));
  const bool arrived = sink.WaitFor([](const auto& packets) { return !packets.empty(); });
  SetNestingCheckedHookForTesting({});
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(rewritten) << "the writer found the message in its chunk";
  const std::vector<ipc::IpcPacket> packets = sink.packets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets.front().data, nlohmann::json(brackets));

  stopping = true;
  EXPECT_TRUE(receiver.WaitForStop(15s));
}

// The sink holds the task while a sender forces writes: the task falls
// behind, the write after the queue's last free slot pushes it off its
// channel, and once let go it reads what was written before and takes a new
// place by itself.
TEST(Receiver, ATaskForcedOffItsChannelConnectsAgainByItself) {
  static std::atomic<bool> stopping = false;
  static ipc::IpcQualityMonitor monitor;
  static RecordingSink sink(true);
  const std::string name = UniqueChannel() + "-forced";
  ipc::IpcReceiver receiver(stopping, monitor,
                            [](std::shared_ptr<ipc::IpcPacket> packet, std::size_t) { sink.Take(std::move(packet)); });
  receiver.Start(name, false);
  ipc::queue own_queue;
  ASSERT_TRUE(own_queue.open(name, false));
  ASSERT_EQ(own_queue.connections(), 1u);

  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::string first = PacketText(1, "{}"), queued = PacketText(2, "{}"), after = PacketText(3, "{}");
  ASSERT_TRUE(sender.send(first.data(), first.size(), 0));
  ASSERT_TRUE(sink.WaitFor([](const auto& packets) { return !packets.empty(); }));
  std::uint32_t sent = 0;
  while (sent < 1000 && sender.send(queued.data(), queued.size(), 0)) ++sent;
  EXPECT_EQ(sent, ipc::kQueueSlotCount);
  EXPECT_EQ(own_queue.connections(), 0u) << "the forced write pushed the task off";

  sink.Release();
  EXPECT_TRUE(sink.WaitFor([&](const auto& packets) { return CountOf(packets, 2) == sent; }))
      << "what was written before the forced write is still read";
  EXPECT_TRUE(WaitUntil([&] { return own_queue.connections() == 1; }, 15s)) << "the task did not connect again";
  ASSERT_TRUE(sender.send(after.data(), after.size(), 0));
  EXPECT_TRUE(sink.WaitFor([](const std::vector<ipc::IpcPacket>& packets) { return packets.back().msg_id == 3; }));

  stopping = true;
  EXPECT_TRUE(receiver.WaitForStop(15s));
}

// Any program of the user can write into the ring: forty fragments whose
// sizes are out of range, then a message. Each damaged fragment is skipped
// and the task reads on, so the message is handled at once (a pause per
// damaged fragment held it up for 20 s and let the ring fill).
TEST(Receiver, DamagedFragmentsAreSkippedAndTheMessageAfterThemArrivesAtOnce) {
  static std::atomic<bool> stopping = false;
  static ipc::IpcQualityMonitor monitor;
  static RecordingSink sink(false);
  const std::string name = UniqueChannel() + "-damaged";
  ipc::IpcReceiver receiver(stopping, monitor,
                            [](std::shared_ptr<ipc::IpcPacket> packet, std::size_t) { sink.Take(std::move(packet)); });
  receiver.Start(name, false);
  ipc::queue ring;
  ASSERT_TRUE(ring.open(name, false));
  ASSERT_EQ(ring.connections(), 1u);

  // Sizes (remain + 64) of 0, below 0 and beyond the largest message.
  const std::int32_t remains[] = {-64, INT32_MIN, static_cast<std::int32_t>(ipc::kMaxMessageSize)};
  for (std::uint32_t i = 0; i < 40; ++i) {
    const ipc::fragment damaged = ipc::make_fragment(0x7FFFFFF0, 5000 + i, remains[i % 3], "x", 1);
    ASSERT_EQ(ring.try_push(damaged), ipc::queue::try_result::pushed);
  }
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::string stop = PacketText(50002, R"({"code":2})");
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(sender.send(stop.data(), stop.size(), 0));
  ASSERT_TRUE(sink.WaitFor([](const auto& packets) { return CountOf(packets, 50002) == 1; }));
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  // The bound leaves room for a loaded machine; the figure itself is shown.
  RecordProperty("stop_delay_ms", static_cast<int>(delay.count()));
  std::printf("the stop arrived %lld ms after it was sent, behind 40 damaged fragments\n",
              static_cast<long long>(delay.count()));
  EXPECT_LT(delay, 5s) << "the damaged fragments held the message up";
  EXPECT_EQ(sink.packets().size(), 1u);

  stopping = true;
  EXPECT_TRUE(receiver.WaitForStop(15s));
}

// A process of the user writes a damaged fragment every 200 ms, before and
// after the stop. Each one wakes the task, which skips it; a receive that
// began its wait anew after each never came back to see the stop, and the
// task was let go. Now the stop wakes the task at once, it ends, and the
// receiver joins it and closes its channel before it is gone.
TEST(Receiver, AStopEndsTheTaskAtOnceWhileDamagedFragmentsKeepComing) {
  static std::atomic<bool> stopping = false;
  static ipc::IpcQualityMonitor monitor;
  static RecordingSink sink(false);
  test_support::LogCapture log;
  const std::string name = UniqueChannel() + "-stop";
  auto receiver = std::make_unique<ipc::IpcReceiver>(
      stopping, monitor, [](std::shared_ptr<ipc::IpcPacket> packet, std::size_t) { sink.Take(std::move(packet)); });
  receiver->Start(name, false);
  ipc::queue own_queue;
  ASSERT_TRUE(own_queue.open(name, false));
  ASSERT_EQ(own_queue.connections(), 1u);

  // Writes for at most 30 s, so a task that never sees the stop fails the
  // test instead of hanging it.
  transport_test::EndlessWriter peer(name, false, transport_test::EndlessWrites::kDamagedSizes, 200ms, 30s);
  ASSERT_TRUE(peer.WaitForCount(5, 15s));
  // Once the sink has the message the task begins a new receive of 2 s,
  // which only the stop's wake ends sooner; the stop comes while two more
  // damaged fragments have been skipped in it.
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::string message = PacketText(1, "{}");
  ASSERT_TRUE(sender.send(message.data(), message.size(), 0));
  ASSERT_TRUE(sink.WaitFor([](const auto& packets) { return !packets.empty(); }));
  ASSERT_TRUE(peer.WaitForCount(peer.count() + 2, 15s));
  stopping = true;
  const auto stop = std::chrono::steady_clock::now();
  const bool ended = receiver->WaitForStop(ipc::kReceiveTaskStopTimeout);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop);
  std::printf("the task ended %lld ms after the stop\n", static_cast<long long>(took.count()));
  EXPECT_TRUE(ended) << "the damaged fragments kept the task from ending";
  // Well under the receive's 2 s: the stop woke the task, the receive did
  // not merely run out.
  EXPECT_LT(took, 1000ms);
  receiver.reset();
  EXPECT_EQ(own_queue.connections(), 0u) << "the task was joined, its channel closed";
  const std::uint32_t written = peer.count();
  EXPECT_TRUE(peer.WaitForCount(written + 1, 15s)) << "the fragments went on after the stop";
  EXPECT_EQ(sink.packets().size(), 1u);
  EXPECT_EQ(log.StopAndRead().find("let go"), std::string::npos);
}

}  // namespace
