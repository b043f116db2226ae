// The stand-alone transport peer against itself: one peer process listens,
// another sends, in both namespaces, through single fragments, chunk storage
// and fragment runs; it answers queries, holds inited markers, and drops
// forged queue contents without crashing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "tests/support/ipc_peer.h"

namespace {

using test_support::IpcPeer;
using test_support::PeerNamespace;

// Shared layout facts the forging and free-list checks below need.
constexpr size_t kQueueSegmentSize = 24832;
constexpr size_t kQueueCursorOffset = 64;
constexpr size_t kQueueSlotsOffset = 192;
constexpr size_t kSlotSize = 96;
constexpr size_t kSlotCommitOffset = 88;
constexpr size_t kStorageHeadOffset = 32;
constexpr uint8_t kNoFreeChunk = 32;

std::string UniqueName(std::string_view purpose) {
  static int counter = 0;
  return "ipcpeer-" + std::string(purpose) + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + "-" + std::to_string(GetTickCount64());
}

// Bytes that differ between messages and include NUL and high bytes.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) % 256);
  return bytes;
}

std::string Command(std::string_view verb, const std::string& channel, bool global, std::string_view argument) {
  return std::string(verb) + " " + channel + " " + PeerNamespace(global) + " " + std::string(argument);
}

class ScopedView {
 public:
  ScopedView(const std::wstring& name, size_t size) : mapping_(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str())) {
    if (mapping_) view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, size));
  }
  uint8_t* get() const { return static_cast<uint8_t*>(view_.get()); }

 private:
  ScopedKernelHandle mapping_;
  ScopedMappedView view_;
};

class PeerPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener_.Start());
    ASSERT_TRUE(sender_.Start());
  }

  IpcPeer listener_;
  IpcPeer sender_;
};

TEST_F(PeerPair, EverySizeArrivesWholeInBothNamespaces) {
  struct Case {
    size_t size;
    bool as_fragments;
  };
  const Case cases[] = {{1, false},    {63, false},   {64, false},    {65, false},   {1016, false},
                        {1017, false}, {5000, false}, {300000, false}, {65, true},   {100, true},
                        {1016, true},  {1017, true},  {5000, true}};
  for (const bool global : {true, false}) {
    const std::string channel = UniqueName("sizes");
    ASSERT_TRUE(listener_.Run("listen " + channel + " " + PeerNamespace(global)));
    unsigned seed = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << (c.as_fragments ? " as fragments" : "")
                                      << (global ? " global" : " local"));
      const std::string bytes = Pattern(c.size, ++seed);
      ASSERT_EQ(sender_.Command(Command(c.as_fragments ? "send-fragments" : "send", channel, global, HexEncode(bytes))),
                "ok");
      EXPECT_EQ(listener_.WaitMessage(channel, global), bytes);
    }
  }
}

// More fragments than the queue has slots: every slot is taken again on the
// next lap once the listener has read it, without forcing it out.
TEST_F(PeerPair, QueueWrapsAroundWhileTheListenerKeepsUp) {
  const std::string channel = UniqueName("laps");
  ASSERT_TRUE(listener_.Run("listen " + channel + " local"));
  for (unsigned i = 0; i < 12; ++i) {
    SCOPED_TRACE(testing::Message() << "message " << i);
    const std::string bytes = Pattern(i % 2 ? 5000 : 40, i);
    ASSERT_TRUE(sender_.Run(Command(i % 2 ? "send-fragments" : "send", channel, false, HexEncode(bytes))));
    ASSERT_EQ(listener_.WaitMessage(channel, false), bytes);
  }
  EXPECT_TRUE(sender_.Run(Command("send", channel, false, "00")));
  EXPECT_EQ(listener_.WaitMessage(channel, false), std::string(1, '\0'));
  EXPECT_EQ(sender_.WaitLine("note force_push", 0), std::nullopt);
}

TEST_F(PeerPair, NamespacesAreSeparateAndSendingNeedsAReceiver) {
  const std::string channel = UniqueName("namespaces");
  const std::string hello = HexEncode(std::string_view("hello"));
  EXPECT_EQ(sender_.Command(Command("send", channel, false, hello)), "err send-failed");

  ASSERT_TRUE(listener_.Run("listen " + channel + " local"));
  EXPECT_EQ(sender_.Command(Command("send", channel, true, hello)), "err send-failed");
  ASSERT_TRUE(sender_.Run(Command("send", channel, false, hello)));
  EXPECT_EQ(listener_.WaitMessage(channel, false), "hello");

  ASSERT_TRUE(listener_.Run("unlisten " + channel + " local"));
  EXPECT_EQ(sender_.Command(Command("send", channel, false, hello)), "err send-failed");
  EXPECT_EQ(listener_.Command("unlisten " + channel + " local"), "err not-listening");
}

// Two listeners, one of them in the sending process, each read every message
// in order; once both have read, every chunk of that size is free again (a
// leak would also push later messages onto 64-byte fragments).
TEST_F(PeerPair, BroadcastReachesEveryListenerAndChunksComeBack) {
  const std::string channel = UniqueName("broadcast");
  ASSERT_TRUE(listener_.Run("listen " + channel + " global"));
  ASSERT_TRUE(sender_.Run("listen " + channel + " global"));
  // Fills its chunk exactly (payload = chunk size - 8), in a chunk size no
  // other test uses.
  constexpr size_t kSize = 130040;
  for (unsigned i = 0; i < 2 * 32 + 8; ++i) {
    SCOPED_TRACE(testing::Message() << "message " << i);
    const std::string bytes = Pattern(kSize, i);
    ASSERT_TRUE(sender_.Run(Command("send", channel, true, HexEncode(bytes))));
    ASSERT_EQ(listener_.WaitMessage(channel, true), bytes);
    ASSERT_EQ(sender_.WaitMessage(channel, true), bytes);
  }

  ScopedView storage(L"Global\\__IPC_SHM____CHUNK_INFO__130048", 32 * 130048 + 40);
  ASSERT_NE(storage.get(), nullptr);
  std::set<uint8_t> free_chunks;
  for (uint8_t id = storage.get()[kStorageHeadOffset]; id != kNoFreeChunk; id = storage.get()[id]) {
    ASSERT_LT(id, 32);
    ASSERT_TRUE(free_chunks.insert(id).second) << "chunk " << int{id} << " is twice in the free list";
  }
  EXPECT_EQ(free_chunks.size(), 32u);
}

TEST_F(PeerPair, QueriesAreAnsweredOnTheirReplyChannelInTheNamespaceUacNames) {
  const std::string store_channel = UniqueName("store");
  const std::string global_reply = UniqueName("asker.exe");
  const std::string local_reply = UniqueName("asker.exe");
  ASSERT_TRUE(listener_.Run("listen " + store_channel + " global"));
  ASSERT_TRUE(listener_.Run("reply-to-queries " + store_channel + " global 1 {\"state\":3}"));
  ASSERT_TRUE(sender_.Run("listen " + global_reply + " global"));
  ASSERT_TRUE(sender_.Run("listen " + local_reply + " local"));

  auto query = [](int query_id, const std::string& reply_channel, std::string_view uac) {
    return "{\"data\":{\"data\":null,\"query_id\":" + std::to_string(query_id) +
           "},\"from\":10008,\"msg_id\":9999,\"response_channel\":\"" + reply_channel + "\",\"to\":10001" +
           std::string(uac) + "}";
  };
  const std::string reply = std::string("{\"state\":3}") + '\0';

  ASSERT_TRUE(sender_.Run(Command("send-text", store_channel, true, query(1, global_reply, ",\"uac\":true"))));
  EXPECT_EQ(sender_.WaitMessage(global_reply, true), reply);
  EXPECT_EQ(listener_.WaitLine("replied "), "replied 1 global " + global_reply);

  ASSERT_TRUE(sender_.Run(Command("send-text", store_channel, true, query(1, local_reply, ",\"uac\":false"))));
  EXPECT_EQ(sender_.WaitMessage(local_reply, false), reply);
  EXPECT_EQ(listener_.WaitLine("replied "), "replied 1 local " + local_reply);

  // Without "uac" the sender counts as elevated; a query id without a reply
  // and a packet without a reply channel get nothing, so the next reply line
  // belongs to the last query.
  ASSERT_TRUE(sender_.Run(Command("send-text", store_channel, true, query(70001, global_reply, ""))));
  ASSERT_TRUE(sender_.Run(Command("send-text", store_channel, true,
                                  "{\"data\":{\"data\":null,\"query_id\":1},\"from\":10008,\"msg_id\":9999,\"to\":10001}")));
  ASSERT_TRUE(sender_.Run(Command("send-text", store_channel, true, query(1, global_reply, ""))));
  EXPECT_EQ(sender_.WaitMessage(global_reply, true), reply);
  EXPECT_EQ(listener_.WaitLine("replied "), "replied 1 global " + global_reply);
  EXPECT_EQ(listener_.Command("reply-to-queries " + local_reply + " local * {}"), "err not-listening");
}

TEST(IpcPeerMarkers, InitedMarkerExistsExactlyWhileHeld) {
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  auto exists = [](const wchar_t* name) {
    ScopedKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name));
    return mutex.valid();
  };
  const wchar_t* global_name = L"Global\\pellora_ipc_inited_Vozoro";
  const wchar_t* local_name = L"pellora_ipc_inited_Vozoro";

  ASSERT_TRUE(peer.Run("hold-inited 70001 global"));
  EXPECT_TRUE(exists(global_name));
  EXPECT_FALSE(exists(local_name));
  ASSERT_TRUE(peer.Run("hold-inited 70001 local"));
  EXPECT_TRUE(exists(local_name));
  ASSERT_TRUE(peer.Run("release-inited 70001 global"));
  EXPECT_FALSE(exists(global_name));
  EXPECT_TRUE(exists(local_name));
  ASSERT_TRUE(peer.Quit());
  EXPECT_FALSE(exists(local_name));
}

TEST(IpcPeerCommands, MalformedCommandsAreRefused) {
  IpcPeer peer;
  ASSERT_TRUE(peer.Start());
  const std::pair<const char*, const char*> cases[] = {
      {"", "err empty-command"},
      {"dance", "err unknown-command"},
      {"listen only-a-name", "err bad-arguments"},
      {"listen name elsewhere", "err bad-namespace"},
      {"send name local 0", "err bad-hex"},
      {"send name local zz", "err bad-hex"},
      {"send name local", "err bad-arguments"},
      {"hold-inited 10007 local", "err unknown-type"},
      {"hold-inited 10012 local", "err unknown-type"},
      {"release-inited 10001 local", "err not-held"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(peer.Command(line), answer) << line;
  EXPECT_TRUE(peer.Quit());
}

// Fragments written straight into the queue with a chunk id outside the
// storage, a negative one, sizes beyond what a receiver accepts and a size
// of zero or less are dropped; the last fragment of a message whose start was
// dropped arrives as a message of its own, and real messages still arrive.
TEST_F(PeerPair, ForgedFragmentsAreDroppedWithoutACrash) {
  const std::string channel = UniqueName("forged");
  ASSERT_TRUE(listener_.Run("listen " + channel + " local"));
  ScopedView queue(Utf8ToWide("Local\\__IPC_SHM____QU_CONN__64__8__" + channel), kQueueSegmentSize);
  ASSERT_NE(queue.get(), nullptr);

  struct Forged {
    uint32_t message_id;
    int32_t remain;
    uint8_t in_storage;
    int32_t data;  // the chunk id, or the first data bytes
  };
  const Forged forged[] = {{1000, 100, 1, 1000},        {1001, 100, 1, -3},  {1002, 0x7FFFFFF0, 1, 0},
                           {1003, 5'000'000, 0, 0},     {1003, -60, 0, 0x44434241},
                           {1004, -200, 0, 0},          {1005, -64, 0, 0}};
  std::atomic_ref<uint32_t> cursor(*reinterpret_cast<uint32_t*>(queue.get() + kQueueCursorOffset));
  for (const Forged& f : forged) {
    const uint32_t c = cursor.load();
    uint8_t* slot = queue.get() + kQueueSlotsOffset + (c % 256) * kSlotSize;
    std::memset(slot, 0, 80);
    std::memcpy(slot + 4, &f.message_id, 4);
    std::memcpy(slot + 8, &f.remain, 4);
    slot[12] = f.in_storage;
    std::memcpy(slot + 16, &f.data, 4);
    cursor.store(c + 1);
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(slot + kSlotCommitOffset)).store(~uint64_t{c});
  }
  EXPECT_EQ(listener_.WaitMessage(channel, false), "ABCD");
  ASSERT_TRUE(sender_.Run(Command("send", channel, false, HexEncode(std::string_view("still here")))));
  EXPECT_EQ(listener_.WaitLine("msg "), "msg " + channel + " local " + HexEncode(std::string_view("still here")));
  EXPECT_TRUE(listener_.WaitLine("note fail: recv, r_size = 0", 0));
  EXPECT_TRUE(listener_.Quit());
}

}  // namespace
