// The transport against the independent peer (a C program written from the
// shared layouts alone), in both directions and both namespaces: every size
// class, a message through chunk storage whose chunk must come back to the
// free list once, and runs of fragments when no chunk is free.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/queue_layout.h"
#include "ipc/transport/tests/transport_test_support.h"
#include "tests/support/ipc_peer.h"

namespace {

using test_support::IpcPeer;
using test_support::PeerNamespace;
using transport_test::FreeChunkCount;
using transport_test::Pattern;
using transport_test::UniqueName;

// Each case has chunk sizes of its own (no other test uses them either), so
// their free lists can be checked while the cases run in parallel.
struct OwnSizes {
  std::size_t chunk_message;       // one chunk
  std::size_t fragmented_message;  // a run of fragments that fits the queue
};
OwnSizes SizesFor(bool to_peer, bool global) {
  if (to_peer) return global ? OwnSizes{20000, 12000} : OwnSizes{21000, 13000};
  return global ? OwnSizes{22000, 12000} : OwnSizes{23000, 12000};
}
static_assert(ipc::chunk_size_for(20000) == 20480 && ipc::chunk_size_for(21000) == 21504 &&
              ipc::chunk_size_for(22000) == 22528 && ipc::chunk_size_for(23000) == 23552 &&
              ipc::chunk_size_for(12000) == 12288 && ipc::chunk_size_for(13000) == 13312);
const std::size_t kSizes[] = {1, 63, 64, 65, 1016, 1017, 5000};

std::string Bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Command(const char* verb, const std::string& channel, bool global, const std::string& bytes) {
  return std::string(verb) + " " + channel + " " + PeerNamespace(global) + " " + HexEncode(bytes);
}

// Takes every free chunk of a size while it lives.
class AllChunksTaken {
 public:
  explicit AllChunksTaken(std::size_t message_size) : size_(message_size) {
    for (ipc::storage_chunk chunk; (chunk = ipc::acquire_storage(size_, 1)).payload;) ids_.push_back(chunk.id);
  }
  ~AllChunksTaken() {
    for (std::int32_t id : ids_) ipc::give_back_storage(id, size_);
  }
  std::size_t count() const { return ids_.size(); }

 private:
  std::size_t size_;
  std::vector<std::int32_t> ids_;
};

class PeerCrossing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.Start()); }
  void TearDown() override {
    EXPECT_EQ(peer_.WaitLine("note ", 0), std::nullopt) << "the peer saw a forced write or a failure";
    EXPECT_TRUE(peer_.Quit());
  }
  bool global() const { return GetParam(); }

  IpcPeer peer_;
};

TEST_P(PeerCrossing, TransportSendsAndThePeerReceives) {
  const OwnSizes own = SizesFor(true, global());
  const std::string name = UniqueName("to-peer");
  ASSERT_TRUE(peer_.Run("listen " + name + " " + PeerNamespace(global())));
  ipc::channel sender(name, global());
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  std::vector<std::size_t> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.push_back(own.chunk_message);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::vector<std::uint8_t> message = Pattern(size, static_cast<std::uint32_t>(size));
    ASSERT_TRUE(sender.send(message.data(), message.size(), 0));
    EXPECT_EQ(peer_.WaitMessage(name, global()), Bytes(message));
  }
  EXPECT_EQ(FreeChunkCount(ipc::chunk_size_for(own.chunk_message)), 32) << "the peer gave the chunk back once";

  AllChunksTaken taken(own.fragmented_message);
  ASSERT_EQ(taken.count(), ipc::kChunkCount);
  const std::vector<std::uint8_t> long_message = Pattern(own.fragmented_message, 3);
  ASSERT_TRUE(sender.send(long_message.data(), long_message.size(), 0));
  EXPECT_EQ(peer_.WaitMessage(name, global()), Bytes(long_message)) << "a run of fragments";
}

TEST_P(PeerCrossing, PeerSendsAndTheTransportReceives) {
  const OwnSizes own = SizesFor(false, global());
  const std::string name = UniqueName("from-peer");
  ipc::channel receiver(name, global());
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  auto expect_next = [&](const std::string& sent) {
    ipc::buffer message = receiver.recv(15000);
    ASSERT_EQ(message.size(), sent.size());
    EXPECT_EQ(std::memcmp(message.data(), sent.data(), sent.size()), 0);
  };
  std::vector<std::size_t> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.push_back(own.chunk_message);
  for (std::size_t size : sizes) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::string message = Bytes(Pattern(size, static_cast<std::uint32_t>(size) + 1));
    ASSERT_TRUE(peer_.Run(Command("send", name, global(), message)));
    expect_next(message);
  }
  EXPECT_EQ(FreeChunkCount(ipc::chunk_size_for(own.chunk_message)), 32) << "the transport gave the chunk back once";

  for (std::size_t size : {std::size_t{65}, std::size_t{100}, std::size_t{1016}, std::size_t{1017}, std::size_t{5000},
                           own.fragmented_message}) {
    SCOPED_TRACE(testing::Message() << "size " << size << " as fragments");
    const std::string message = Bytes(Pattern(size, static_cast<std::uint32_t>(size) + 2));
    ASSERT_TRUE(peer_.Run(Command("send-fragments", name, global(), message)));
    expect_next(message);
  }
}

// More messages than the queue has slots, each read before the next is
// written: every slot is taken again on the next lap once the other side has
// released it, and nobody is forced out.
TEST_P(PeerCrossing, QueueWrapsAroundInBothDirections) {
  constexpr int kMessages = ipc::kQueueSlotCount + 44;
  const std::string to_peer = UniqueName("laps-to-peer");
  ASSERT_TRUE(peer_.Run("listen " + to_peer + " " + PeerNamespace(global())));
  ipc::channel sender(to_peer, global());
  ASSERT_TRUE(sender.connect(ipc::channel_mode::sender));
  for (int i = 0; i < kMessages; ++i) {
    const std::vector<std::uint8_t> message = Pattern(i % 3 == 0 ? 200 : 40, i);
    ASSERT_TRUE(sender.send(message.data(), message.size(), 0)) << i;
    ASSERT_EQ(peer_.WaitMessage(to_peer, global()), Bytes(message)) << i;
  }

  const std::string from_peer = UniqueName("laps-from-peer");
  ipc::channel receiver(from_peer, global());
  ASSERT_TRUE(receiver.connect(ipc::channel_mode::receiver));
  for (int i = 0; i < kMessages; ++i) {
    const std::string message = Bytes(Pattern(i % 3 == 0 ? 200 : 40, i + 1000));
    ASSERT_TRUE(peer_.Run(Command("send", from_peer, global(), message))) << i;
    ipc::buffer received = receiver.recv(15000);
    ASSERT_EQ(received.size(), message.size()) << i;
    ASSERT_EQ(std::memcmp(received.data(), message.data(), message.size()), 0) << i;
  }
  EXPECT_TRUE(receiver.holds_receiver_place());
}

INSTANTIATE_TEST_SUITE_P(Namespaces, PeerCrossing, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Global" : "Local"; });

}  // namespace
