#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <thread>

#include "ipc/transport/channel.h"
#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "ipc/transport/waiter.h"

namespace {

using transport_test::FreeChunkCount;
using transport_test::Pattern;
using transport_test::UniqueName;

constexpr std::uint64_t kEpochStep = std::uint64_t{1} << 56;

// A queue on a fresh segment with its waiters, as a channel holds them.
struct TestQueue {
  explicit TestQueue(const std::string& name) {
    EXPECT_TRUE(queue.open(name, false));
    EXPECT_TRUE(writers.open(ipc::names::join(ipc::names::kWriterWaiter, name), false));
    EXPECT_TRUE(readers.open(ipc::names::join(ipc::names::kReaderWaiter, name), false));
  }
  bool Push(std::uint32_t msg_id) {
    const ipc::fragment piece = ipc::make_fragment(1, msg_id, -60, "abcd", 4);
    return queue.push(piece, 4, 0, writers, readers) == ipc::queue::push_result::written;
  }

  ipc::queue queue;
  ipc::waiter writers;
  ipc::waiter readers;
};

std::uint64_t Epoch(const ipc::queue& queue) { return std::atomic_ref<std::uint64_t>(queue.segment()->epoch).load(); }

TEST(BroadcastQueue, ForcedWriteDisconnectsOnlyTheReceiverThatIsBehind) {
  const std::string name = UniqueName("queue-force");
  TestQueue writer(name);
  ipc::queue reading;
  ipc::queue lagging;
  ASSERT_TRUE(reading.open(name, false));
  ASSERT_TRUE(lagging.open(name, false));
  ASSERT_EQ(reading.connect_receiver(), 1u);
  ASSERT_EQ(lagging.connect_receiver(), 2u);

  ipc::fragment out{};
  for (std::uint32_t i = 0; i < ipc::kQueueSlotCount; ++i) {
    ASSERT_TRUE(writer.Push(i));
    ASSERT_TRUE(reading.pop(out));
    EXPECT_EQ(out.msg_id, i);
  }
  EXPECT_EQ(writer.queue.try_push(ipc::make_fragment(1, 256, -60, "abcd", 4)), ipc::queue::try_result::full);
  ASSERT_TRUE(writer.Push(256));
  EXPECT_EQ(writer.queue.connections(), 1u) << "the lagging receiver is out, the reading one stays";
  EXPECT_EQ(Epoch(writer.queue), kEpochStep);
  ASSERT_TRUE(reading.pop(out));
  EXPECT_EQ(out.msg_id, 256u);
  EXPECT_EQ(std::memcmp(out.data, "abcd", 4), 0);
  EXPECT_FALSE(lagging.pop(out)) << "its cursor no longer meets a committed slot";
}

TEST(BroadcastQueue, LateReceiverStartsAtTheWriteCursor) {
  const std::string name = UniqueName("queue-late");
  TestQueue writer(name);
  ipc::queue early;
  ASSERT_TRUE(early.open(name, false));
  ASSERT_NE(early.connect_receiver(), 0u);
  ASSERT_TRUE(writer.Push(0));
  ASSERT_TRUE(writer.Push(1));
  ipc::queue late;
  ASSERT_TRUE(late.open(name, false));
  ASSERT_NE(late.connect_receiver(), 0u);
  ASSERT_TRUE(writer.Push(2));
  ipc::fragment out{};
  ASSERT_TRUE(late.pop(out));
  EXPECT_EQ(out.msg_id, 2u);
  EXPECT_FALSE(late.pop(out));
}

// Plays a writer that has claimed the slot at the write cursor (its read
// counter set for this epoch) but not yet moved the cursor or committed.
void ClaimNextSlot(ipc::queue_segment& segment, std::uint32_t receivers) {
  const std::uint32_t cursor = segment.write_cursor;
  std::atomic_ref<std::uint64_t>(segment.slots[cursor % ipc::kQueueSlotCount].rc)
      .store((segment.epoch & (~std::uint64_t{0} << 56)) | (std::uint64_t{1} << 32) | receivers);
}

void CompleteClaim(ipc::queue_segment& segment, std::uint32_t msg_id) {
  const std::uint32_t cursor = segment.write_cursor;
  ipc::queue_slot& slot = segment.slots[cursor % ipc::kQueueSlotCount];
  std::atomic_ref<std::uint32_t>(segment.write_cursor).store(cursor + 1);
  slot.message = ipc::make_fragment(2, msg_id, -60, "wxyz", 4);
  std::atomic_ref<std::uint64_t>(slot.commit).store(~std::uint64_t{cursor});
}

// With the next slot claimed for receiver 1 by another writer that commits
// message 7 30 ms later, `writer` pushes message 8: it waits for the claim,
// forces nothing and disconnects nobody, and `receiver` reads 7, then 8.
void ExpectPushWaitsForTheClaim(TestQueue& writer, ipc::queue& receiver) {
  ipc::queue_segment& segment = *writer.queue.segment();
  const std::uint64_t epoch = Epoch(writer.queue);
  const std::uint32_t connections = writer.queue.connections();
  std::thread other_writer([&] {
    Sleep(30);
    CompleteClaim(segment, 7);
  });
  EXPECT_TRUE(writer.Push(8));
  other_writer.join();
  EXPECT_EQ(Epoch(writer.queue), epoch) << "nothing was forced";
  EXPECT_EQ(writer.queue.connections(), connections) << "no receiver was disconnected";
  ipc::fragment out{};
  ASSERT_TRUE(receiver.pop(out));
  EXPECT_EQ(out.msg_id, 7u);
  ASSERT_TRUE(receiver.pop(out));
  EXPECT_EQ(out.msg_id, 8u);
}

TEST(BroadcastQueue, WriterWaitsForASlotAnotherWriterClaimedInsteadOfForcing) {
  const std::string name = UniqueName("queue-claimed");
  TestQueue writer(name);
  ipc::queue receiver;
  ASSERT_TRUE(receiver.open(name, false));
  ASSERT_EQ(receiver.connect_receiver(), 1u);
  ipc::queue_segment& segment = *writer.queue.segment();

  ClaimNextSlot(segment, 1);
  EXPECT_EQ(writer.queue.try_push(ipc::make_fragment(1, 0, -60, "abcd", 4)), ipc::queue::try_result::busy);
  ExpectPushWaitsForTheClaim(writer, receiver);
}

// In the lap after a forced write, slots still hold fragments that the
// receiver forced out never read. Another writer may take such a slot (its
// epoch is old); until it commits, the slot looks exactly like an unread one.
// A writer that meets it waits for the claim instead of forcing, which would
// throw out every receiver the claim names.
TEST(BroadcastQueue, ClaimOverAFragmentLeftUnreadIsWaitedForInTheLapAfterAForcedWrite) {
  const std::string name = UniqueName("queue-second-lap");
  TestQueue writer(name);
  ipc::queue reading;
  ipc::queue lagging;
  ASSERT_TRUE(reading.open(name, false));
  ASSERT_TRUE(lagging.open(name, false));
  ASSERT_EQ(reading.connect_receiver(), 1u);
  ASSERT_EQ(lagging.connect_receiver(), 2u);
  ipc::fragment out{};
  for (std::uint32_t i = 0; i <= ipc::kQueueSlotCount; ++i) {
    ASSERT_TRUE(writer.Push(i));
    ASSERT_TRUE(reading.pop(out));
  }
  ASSERT_EQ(writer.queue.connections(), 1u) << "the lagging receiver was forced out";
  ASSERT_EQ(Epoch(writer.queue), kEpochStep);

  ClaimNextSlot(*writer.queue.segment(), 1);
  EXPECT_EQ(writer.queue.try_push(ipc::make_fragment(1, 0, -60, "abcd", 4)), ipc::queue::try_result::full)
      << "the claim looks like the unread fragment under it";
  ExpectPushWaitsForTheClaim(writer, reading);
}

// A forced write starts a new epoch, and slots of an older epoch count as
// free: a receiver that was behind on them without being the one forced out
// finds them overwritten a lap later. Its read cursor never meets a commit
// again, yet it keeps its place; the channel notices and takes a new place.
TEST(BroadcastQueue, ReceiverOvertakenWithoutBeingForcedOutReadsAgainAfterANewPlace) {
  const std::string name = UniqueName("queue-overtaken");
  ipc::channel sender(name, false);
  ipc::channel reading(name, false);
  ipc::channel slow(name, false);
  ipc::channel lagging(name, false);
  for (ipc::channel* receiver : {&reading, &slow, &lagging}) ASSERT_TRUE(receiver->connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  auto send = [&](std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(sender.send("tick", 4, 0));
      ASSERT_EQ(reading.recv(1000).size(), 4u);
    }
  };
  send(10);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(slow.recv(1000).size(), 4u);
  send(ipc::kQueueSlotCount - 10 + 1);  // the last one forces the lagging receiver out
  ASSERT_FALSE(lagging.holds_receiver_place());
  send(20);  // overwrites slots the slow receiver has not read
  ASSERT_TRUE(slow.holds_receiver_place());

  slow.recv(100);
  ASSERT_TRUE(sender.send("next", 4, 0));
  const ipc::buffer next = slow.recv(1000);
  ASSERT_EQ(next.size(), 4u) << "the overtaken receiver stays deaf";
  EXPECT_EQ(std::memcmp(next.data(), "next", 4), 0);
  EXPECT_TRUE(slow.holds_receiver_place());
  EXPECT_EQ(reading.recv(1000).size(), 4u);

  ipc::queue view;
  ASSERT_TRUE(view.open(name, false));
  EXPECT_EQ(std::popcount(view.connections()), 2) << "the old place was given up";
}

// A writer that read the connection mask just before a receiver took its
// place writes a fragment that does not name that receiver, and the named
// receivers release it. The new receiver passes over it instead of waiting
// on its slot for good.
TEST(BroadcastQueue, FragmentThatDoesNotNameANewReceiverIsPassedOver) {
  const std::string name = UniqueName("queue-joined-late");
  TestQueue writer(name);
  ipc::queue early;
  ASSERT_TRUE(early.open(name, false));
  ASSERT_EQ(early.connect_receiver(), 1u);
  ipc::queue_segment& segment = *writer.queue.segment();
  ClaimNextSlot(segment, 1);
  ipc::queue late;
  ASSERT_TRUE(late.open(name, false));
  ASSERT_EQ(late.connect_receiver(), 2u);
  CompleteClaim(segment, 7);

  ipc::fragment out{};
  ASSERT_TRUE(early.pop(out));
  EXPECT_EQ(out.msg_id, 7u);
  ASSERT_TRUE(writer.Push(8));
  ASSERT_TRUE(late.pop(out)) << "the late receiver waits on the released slot";
  EXPECT_EQ(out.msg_id, 8u);
  EXPECT_FALSE(late.overtaken());
  ASSERT_TRUE(early.pop(out));
  EXPECT_EQ(out.msg_id, 8u);
}

TEST(BroadcastQueue, ClaimThatNeverCompletesIsForcedAfterABoundedWait) {
  const std::string name = UniqueName("queue-dead-writer");
  TestQueue writer(name);
  ipc::queue before;
  ASSERT_TRUE(before.open(name, false));
  ASSERT_EQ(before.connect_receiver(), 1u);
  ClaimNextSlot(*writer.queue.segment(), 1);
  ipc::queue after;
  ASSERT_TRUE(after.open(name, false));
  ASSERT_EQ(after.connect_receiver(), 2u);

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(writer.Push(9));
  EXPECT_GE(GetTickCount64() - start, 150u);
  EXPECT_EQ(writer.queue.connections(), 2u) << "only the receiver named in the dead claim is dropped";
  ipc::fragment out{};
  ASSERT_TRUE(after.pop(out));
  EXPECT_EQ(out.msg_id, 9u);
}

// The holder is a peer that took the chunk's fragment and reads the
// message in place (this transport copies it out at once, a peer need not).
TEST(BroadcastQueue, ForcedWriteFreesAChunkOnlyOnceItsLastHolderLetsGo) {
  // A chunk size of its own, so no other test takes these chunks.
  constexpr std::size_t kSize = 9000;
  constexpr std::size_t kChunkSize = ipc::chunk_size_for(kSize);
  static_assert(kChunkSize == 9216);
  const std::string name = UniqueName("queue-chunk");
  ipc::channel sender(name, false);
  ipc::queue holder;
  ipc::channel lagging(name, false);
  ASSERT_TRUE(holder.open(name, false));
  ASSERT_NE(holder.connect_receiver(), 0u);
  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));

  const std::vector<std::uint8_t> large = Pattern(kSize, 1);
  ASSERT_TRUE(sender.send(large.data(), large.size(), 0));
  ipc::fragment reference{};
  ASSERT_TRUE(holder.pop(reference));
  ASSERT_NE(reference.storage, 0);
  std::int32_t chunk_id = -1;
  std::memcpy(&chunk_id, reference.data, sizeof chunk_id);
  const ipc::recycle_record held{chunk_id, holder.connections(), holder.receiver_bit()};
  const void* view = ipc::find_storage(chunk_id, kSize);
  ASSERT_NE(view, nullptr);
  const int free_with_one_taken = FreeChunkCount(kChunkSize);
  ASSERT_EQ(free_with_one_taken, 31);

  // Fill the other 255 slots, then force over the chunk's slot.
  for (int i = 0; i < 256; ++i) {
    ASSERT_TRUE(sender.send("tick", 4, 0));
    ipc::fragment tick{};
    ASSERT_TRUE(holder.pop(tick));
    EXPECT_EQ(tick.remain + 64, 4);
  }
  EXPECT_EQ(FreeChunkCount(kChunkSize), 31) << "the holder still reads the chunk";
  EXPECT_EQ(0, std::memcmp(view, large.data(), kSize));
  ipc::recycle_storage(held, kSize);
  EXPECT_EQ(FreeChunkCount(kChunkSize), 32);
  EXPECT_EQ(lagging.recv(0).size(), 0u);
}

// A receiver copies a chunk's message out and lets the chunk go before it
// hands the message on, so what it hands on is its own.
TEST(BroadcastQueue, AChunkIsLetGoAsSoonAsItsMessageIsReceived) {
  constexpr std::size_t kSize = 11000;
  constexpr std::size_t kChunkSize = ipc::chunk_size_for(kSize);
  static_assert(kChunkSize == 11264);
  const std::string name = UniqueName("queue-chunk-copy");
  ipc::channel sender(name, false);
  ipc::channel receiver(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::vector<std::uint8_t> large = Pattern(kSize, 3);
  ASSERT_TRUE(sender.send(large.data(), large.size(), 0));
  ipc::buffer received = receiver.recv(1000);
  ASSERT_EQ(received.size(), kSize);
  EXPECT_EQ(FreeChunkCount(kChunkSize), 32) << "the chunk is free while the message is held";
  for (std::int32_t id = 0; id < ipc::kChunkCount; ++id) {
    EXPECT_NE(received.data(), ipc::find_storage(id, kSize)) << "the message is read in place";
  }
  EXPECT_EQ(0, std::memcmp(received.data(), large.data(), kSize));
}

TEST(BroadcastQueue, SendThatFailsAfterTakingAChunkGivesItBack) {
  constexpr std::size_t kSize = 10100;
  constexpr std::size_t kChunkSize = ipc::chunk_size_for(kSize);
  static_assert(kChunkSize == 10240);
  const std::string name = UniqueName("queue-give-back");
  ipc::channel sender(name, false);
  ipc::channel lagging(name, false);
  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(sender.send("tick", 4, 0));

  const std::vector<std::uint8_t> large = Pattern(kSize, 2);
  EXPECT_FALSE(sender.send(large.data(), large.size(), 0)) << "forcing drops the only receiver";
  EXPECT_EQ(FreeChunkCount(kChunkSize), 32);
}

}  // namespace
