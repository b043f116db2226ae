#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ipc/transport/channel.h"
#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/recv_cache.h"
#include "ipc/transport/shm.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "ipc/transport/waiter.h"

namespace {

using transport_test::FreeChunkCount;
using transport_test::Pattern;
using transport_test::UniqueName;

std::uint32_t WriteCursor(const std::string& name) {
  ipc::queue queue;
  if (!queue.open(name, false)) return ~0u;
  return std::atomic_ref<std::uint32_t>(queue.segment()->write_cursor).load();
}

bool SameBytes(const ipc::buffer& received, const std::vector<std::uint8_t>& sent) {
  return received.size() == sent.size() && std::memcmp(received.data(), sent.data(), sent.size()) == 0;
}

// Writes fragments straight into a channel's queue, as any process can.
struct Forger {
  explicit Forger(const std::string& name) {
    EXPECT_TRUE(queue.open(name, false));
    EXPECT_TRUE(writers.open(ipc::names::join(ipc::names::kWriterWaiter, name), false));
    EXPECT_TRUE(readers.open(ipc::names::join(ipc::names::kReaderWaiter, name), false));
  }
  bool Push(const ipc::fragment& piece, std::size_t size) {
    return queue.push(piece, size, 0, writers, readers) == ipc::queue::push_result::written;
  }

  ipc::queue queue;
  ipc::waiter writers;
  ipc::waiter readers;
};

TEST(Channel, RoundTripsEverySizeThroughItsPath) {
  struct Case {
    std::size_t size;
    std::uint32_t fragments;  // queue slots the message takes
  };
  // Up to 64 bytes: one fragment; longer: one fragment naming a chunk.
  const Case cases[] = {{1, 1}, {63, 1}, {64, 1}, {65, 1}, {1016, 1}, {1017, 1}, {5000, 1}};
  const std::string name = UniqueName("round-trip");
  ipc::channel receiver(name, false);
  ipc::channel sender(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> message = Pattern(c.size, static_cast<std::uint32_t>(c.size));
    const std::uint32_t before = WriteCursor(name);
    ASSERT_TRUE(sender.send(message.data(), message.size(), 0)) << c.size;
    EXPECT_EQ(WriteCursor(name) - before, c.fragments) << c.size;
    EXPECT_TRUE(SameBytes(receiver.recv(1000), message)) << c.size;
  }
  EXPECT_TRUE(receiver.recv(0).empty());
}

TEST(Channel, LongMessageTravelsAsFragmentsWhileAllChunksAreTaken) {
  // A chunk size no other test uses: 14,000 bytes take 14,336-byte chunks
  // and, as fragments, 219 of the 256 slots.
  constexpr std::size_t kSize = 14000;
  constexpr std::size_t kChunkSize = ipc::chunk_size_for(kSize);
  static_assert(kChunkSize == 14336);
  const std::string name = UniqueName("chunks-taken");
  ipc::channel receiver(name, false);
  ipc::channel sender(name, false);
  // A receiver that has not read a chunk's message yet holds the chunk.
  ipc::channel lagging(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));

  for (std::uint32_t i = 0; i < ipc::kChunkCount; ++i) {
    const std::vector<std::uint8_t> message = Pattern(kSize, i);
    ASSERT_TRUE(sender.send(message.data(), message.size(), 0));
    ASSERT_TRUE(SameBytes(receiver.recv(1000), message));
  }
  EXPECT_EQ(FreeChunkCount(kChunkSize), 0);

  const std::vector<std::uint8_t> message = Pattern(kSize, 99);
  const std::uint32_t before = WriteCursor(name);
  ASSERT_TRUE(sender.send(message.data(), message.size(), 0));
  EXPECT_EQ(WriteCursor(name) - before, (kSize + 63) / 64);
  EXPECT_TRUE(SameBytes(receiver.recv(1000), message));

  for (std::uint32_t i = 0; i < ipc::kChunkCount; ++i) ASSERT_TRUE(SameBytes(lagging.recv(1000), Pattern(kSize, i)));
  EXPECT_TRUE(SameBytes(lagging.recv(1000), message));
  EXPECT_EQ(FreeChunkCount(kChunkSize), 32);
  const std::uint32_t chunked = WriteCursor(name);
  ASSERT_TRUE(sender.send(message.data(), message.size(), 0));
  EXPECT_EQ(WriteCursor(name) - chunked, 1u);
  EXPECT_TRUE(SameBytes(receiver.recv(1000), message));
}

TEST(Channel, ReassemblesARunOfFragmentsAndSendsSixtyFourBytesAsOne) {
  const std::string name = UniqueName("fragments");
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  ipc::queue reader;
  ASSERT_TRUE(reader.open(name, false));
  ASSERT_NE(reader.connect_receiver(), 0u);
  // The fragment path as a sender takes it when no chunk is free, written
  // here directly: 100 bytes as remain 36 then -28.
  const std::vector<std::uint8_t> message = Pattern(100, 5);
  ipc::waiter writers, readers;
  ASSERT_TRUE(writers.open(ipc::names::join(ipc::names::kWriterWaiter, name), false));
  ASSERT_TRUE(readers.open(ipc::names::join(ipc::names::kReaderWaiter, name), false));
  ipc::channel receiver(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  ASSERT_EQ(reader.push(ipc::make_fragment(77, 3, 36, message.data(), 64), 64, 0, writers, readers),
            ipc::queue::push_result::written);
  ASSERT_EQ(reader.push(ipc::make_fragment(77, 3, -28, message.data() + 64, 36), 36, 0, writers, readers),
            ipc::queue::push_result::written);
  EXPECT_TRUE(SameBytes(receiver.recv(1000), message));

  ASSERT_TRUE(sender.send(message.data(), 64, 0));
  ipc::fragment piece{};
  ASSERT_TRUE(reader.pop(piece));
  ASSERT_TRUE(reader.pop(piece));
  ASSERT_TRUE(reader.pop(piece));
  EXPECT_EQ(piece.remain, 0) << "a 64-byte message is one last fragment";
  EXPECT_EQ(piece.sender_id, sender.connection_id());
}

TEST(Channel, ThirtyThirdReceiverIsRefusedUntilOneLeaves) {
  const std::string name = UniqueName("receivers");
  std::vector<std::unique_ptr<ipc::channel>> receivers;
  for (std::uint32_t i = 0; i < ipc::kMaxReceivers; ++i) {
    receivers.push_back(std::make_unique<ipc::channel>(name, false));
    ASSERT_TRUE(receivers.back()->connect(ipc::channel_mode::receiver)) << i;
  }
  ipc::channel extra(name, false);
  EXPECT_FALSE(extra.connect(ipc::channel_mode::receiver));
  receivers[5].reset();
  EXPECT_TRUE(extra.connect(ipc::channel_mode::receiver));

  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  ASSERT_TRUE(sender.send("all", 4, 0));
  EXPECT_EQ(extra.recv(1000).size(), 4u);
  EXPECT_EQ(receivers[31]->recv(1000).size(), 4u);
}

// A receiver 256 messages behind is forced out and knows it; connecting
// again gives it a new place from which it receives once more.
TEST(Channel, ReceiverForcedOutTakesANewPlaceWhenItConnectsAgain) {
  const std::string name = UniqueName("forced-out");
  ipc::channel keeper(name, false);
  ipc::channel lagging(name, false);
  ipc::channel sender(name, false);
  ASSERT_TRUE(keeper.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  EXPECT_TRUE(lagging.holds_receiver_place());
  EXPECT_FALSE(sender.holds_receiver_place());
  for (std::uint32_t i = 0; i <= ipc::kQueueSlotCount; ++i) {
    ASSERT_TRUE(sender.send("ping", 4, 0)) << i;
    ASSERT_EQ(keeper.recv(1000).size(), 4u) << i;
  }
  EXPECT_FALSE(lagging.holds_receiver_place());
  EXPECT_TRUE(keeper.holds_receiver_place());

  ASSERT_TRUE(lagging.connect(ipc::channel_mode::receiver));
  EXPECT_TRUE(lagging.holds_receiver_place());
  EXPECT_TRUE(keeper.holds_receiver_place());
  ASSERT_TRUE(sender.send("back", 4, 0));
  for (ipc::channel* receiver : {&keeper, &lagging}) {
    SCOPED_TRACE(receiver == &keeper ? "keeper" : "lagging");
    ipc::buffer message = receiver->recv(1000);
    ASSERT_EQ(message.size(), 4u);
    EXPECT_EQ(std::memcmp(message.data(), "back", 4), 0);
  }
}

TEST(Channel, SendWithoutReceiverFailsWithoutUsingAMessageId) {
  const std::string name = UniqueName("no-receiver");
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  {
    ipc::channel receiver(name, false);
    ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
    ASSERT_TRUE(sender.send("one", 3, 0));
  }
  EXPECT_FALSE(sender.send("two", 3, 0));
  shm::handle ids;
  ASSERT_TRUE(ids.acquire(ipc::names::join(ipc::names::kMessageIdCounter, name), 4, false));
  EXPECT_EQ(*static_cast<std::uint32_t*>(ids.get()), 1u);

  EXPECT_FALSE(sender.send(nullptr, 3, 0));
  EXPECT_FALSE(sender.send("x", 0, 0));
  std::vector<std::uint8_t> too_long(ipc::kMaxMessageSize + 1);
  EXPECT_FALSE(sender.send(too_long.data(), too_long.size(), 0));
}

TEST(Channel, ReceiverWaitsForTheNextMessageAndReturnsEmptyOnTimeout) {
  const std::string name = UniqueName("waiting");
  ipc::channel receiver(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(receiver.recv(100).empty());
  EXPECT_GE(GetTickCount64() - start, 90u);

  std::thread later([&] {
    ipc::channel sender(name, false);
    sender.connect(ipc::channel_mode::sender);
    Sleep(50);
    sender.send("late", 4, 0);
  });
  EXPECT_EQ(receiver.recv(10000).size(), 4u);
  later.join();

  ipc::channel unconnected(name, false);
  const ULONGLONG unconnected_start = GetTickCount64();
  EXPECT_TRUE(unconnected.recv(10000).empty());
  EXPECT_LT(GetTickCount64() - unconnected_start, 5000u) << "returns at once without a receiver place";
}

TEST(Channel, ConnectionSkipsOnlyFragmentsItSentItself) {
  const std::string name = UniqueName("own-fragments");
  ipc::channel both(name, false);
  ipc::channel other(name, false);
  ASSERT_TRUE(both.connect(ipc::channel_mode::receiver));
  ASSERT_TRUE(other.connect(ipc::channel_mode::receiver));

  // A process whose counter lives in the other namespace may carry the same
  // connection id; a connection that never sent takes its messages.
  ipc::queue foreign;
  ipc::waiter writers, readers;
  ASSERT_TRUE(foreign.open(name, false));
  ASSERT_TRUE(writers.open(ipc::names::join(ipc::names::kWriterWaiter, name), false));
  ASSERT_TRUE(readers.open(ipc::names::join(ipc::names::kReaderWaiter, name), false));
  ASSERT_EQ(foreign.push(ipc::make_fragment(both.connection_id(), 1000, -59, "same", 5), 5, 0, writers, readers),
            ipc::queue::push_result::written);
  EXPECT_EQ(both.recv(1000).size(), 5u);

  ASSERT_TRUE(both.send("mine", 4, 0));
  EXPECT_TRUE(both.recv(0).empty()) << "its own message does not come back";
  EXPECT_EQ(other.recv(1000).size(), 5u);
  EXPECT_EQ(other.recv(1000).size(), 4u);
}

TEST(Channel, ForgedFragmentsAreDroppedAndTheNextMessageArrives) {
  const std::string name = UniqueName("forged");
  ipc::channel receiver(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  Forger forger(name);

  auto chunk_reference = [](std::int32_t remain, std::int32_t chunk_id) {
    return ipc::make_fragment(4242, 0, remain, &chunk_id, 0);
  };
  const ipc::fragment forged[] = {
      ipc::make_fragment(4242, 1, INT_MAX - 64, "huge", 4),  // a 2 GiB message
      ipc::make_fragment(4242, 2, INT_MIN, "neg", 3),         // a negative size
      chunk_reference(100, 32),                               // chunk id past the storage
      chunk_reference(100, -3),                               // negative chunk id
      chunk_reference(2 << 20, 0),                            // a chunk message over 1 MiB
  };
  for (const ipc::fragment& piece : forged) ASSERT_TRUE(forger.Push(piece, 4));
  ipc::channel sender(name, false);
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  const std::vector<std::uint8_t> genuine = Pattern(300, 7);
  ASSERT_TRUE(sender.send(genuine.data(), genuine.size(), 0));

  int empty_results = 0;
  for (;;) {
    ipc::buffer received = receiver.recv(1000);
    if (!received.empty()) {
      EXPECT_TRUE(SameBytes(received, genuine));
      break;
    }
    ASSERT_LT(++empty_results, 10) << "the genuine message never arrived";
  }
  EXPECT_TRUE(receiver.recv(0).empty());
}

// A process of the user keeps waking the receiver every 100 ms with
// something that is no message. The receive still ends once its time is
// up: a skipped fragment, a part of a message or a wake with nothing to read
// does not start its wait anew (which kept it from ever coming back while
// they came, and its caller from seeing a stop).
TEST(Channel, AReceiveEndsOnTimeWhileFragmentsThatAreNoMessageKeepComing) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    transport_test::EndlessWrites kind;
  } cases[] = {
      {"damaged sizes", transport_test::EndlessWrites::kDamagedSizes},
      {"wakes with nothing written", transport_test::EndlessWrites::kWakesOnly},
      {"a message that never ends", transport_test::EndlessWrites::kUnfinishedMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = UniqueName("endless");
    ipc::channel receiver(name, false);
    ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
    // Writes for at most 12 s, so a receive that waits anew at each one
    // fails the test instead of hanging it.
    transport_test::EndlessWriter writer(name, false, c.kind, 100ms, 12s);
    ASSERT_TRUE(writer.WaitForCount(1, 15s));

    const std::uint32_t before = writer.count();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(receiver.recv(1000).empty());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(writer.count() - before, 2u) << "the receive was woken while it waited";
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 4s) << "the receive waited anew after each wake";
  }
}

// First fragments that announce 1 MiB messages and never go on: the
// receiving thread holds at most the cap for them, and the next message
// still arrives whole.
TEST(Channel, UnfinishedMessagesHoldAtMostTheCap) {
  const std::string name = UniqueName("unfinished");
  ipc::channel receiver(name, false);
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  Forger forger(name);
  auto push = [&](std::uint32_t msg_id, std::int32_t remain) {
    return forger.Push(ipc::make_fragment(4242, msg_id, remain, "abcdefgh", 8), 8);
  };
  constexpr std::int32_t kAnnounced = (1 << 20) - 64;
  for (std::uint32_t id = 0; id < 40; ++id) ASSERT_TRUE(push(id, kAnnounced));
  ASSERT_TRUE(push(1000, 100));  // a 164-byte message: this fragment, 64 more bytes, then 36
  ASSERT_TRUE(push(1000, 36));
  ASSERT_TRUE(push(1000, -28));

  const ipc::buffer received = receiver.recv(1000);
  EXPECT_EQ(received.size(), 164u);
  ipc::recv_cache& table = ipc::recv_cache::this_thread();
  EXPECT_LE(table.held_bytes(receiver.connection_id()), ipc::kMaxPartialBytes);
  EXPECT_LE(table.size(), ipc::kMaxPartialBytes / (1 << 20));
  receiver.disconnect();
  EXPECT_EQ(table.size(), 0u);
}

}  // namespace
