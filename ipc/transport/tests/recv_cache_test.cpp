// The reassembly table: what a connection's incomplete messages may hold is
// capped, and making room drops that connection's oldest ones.
#include <gtest/gtest.h>

#include <cstring>

#include "ipc/transport/chunk_storage.h"
#include "ipc/transport/recv_cache.h"

namespace {

constexpr std::size_t kLargest = ipc::kMaxMessageSize;

TEST(ReassemblyTable, AnnouncedMessagesCannotHoldMoreThanTheCapPerConnection) {
  ipc::recv_cache cache;
  ASSERT_NE(cache.start(7, 100, 5000), nullptr);  // another connection's message
  for (std::uint32_t id = 0; id < 10; ++id) ASSERT_NE(cache.start(1, id, kLargest), nullptr) << id;

  EXPECT_LE(cache.held_bytes(1), ipc::kMaxPartialBytes);
  EXPECT_EQ(cache.size(), 1 + ipc::kMaxPartialBytes / (kLargest + ipc::kPartialEntryCost));
  EXPECT_EQ(cache.find(1, 0), nullptr) << "the oldest went first";
  EXPECT_EQ(cache.find(1, 6), nullptr);
  EXPECT_NE(cache.find(1, 7), nullptr);
  EXPECT_NE(cache.find(1, 9), nullptr);
  EXPECT_NE(cache.find(7, 100), nullptr) << "other connections keep theirs";
  EXPECT_EQ(cache.held_bytes(7), 5000 + ipc::kPartialEntryCost);

  // Small messages count their bookkeeping too.
  for (std::uint32_t id = 1000; id < 9000; ++id) ASSERT_NE(cache.start(2, id, 65), nullptr);
  EXPECT_LE(cache.held_bytes(2), ipc::kMaxPartialBytes);
  EXPECT_LE(cache.size(), 1 + 3 + ipc::kMaxPartialBytes / (65 + ipc::kPartialEntryCost));
  EXPECT_NE(cache.find(2, 8999), nullptr);
}

TEST(ReassemblyTable, FinishingAndForgettingGiveTheBytesBack) {
  ipc::recv_cache cache;
  ipc::recv_cache::entry* partial = cache.start(1, 5, 100);
  ASSERT_NE(partial, nullptr);
  std::memset(partial->data, 'x', 100);
  partial->filled = 100;
  ASSERT_NE(cache.start(1, 6, 200), nullptr);
  ASSERT_NE(cache.start(1, 6, 300), nullptr) << "the same id starts over";
  EXPECT_EQ(cache.held_bytes(1), 100 + 300 + 2 * ipc::kPartialEntryCost);

  const ipc::buffer done = cache.finish(1, 5);
  ASSERT_EQ(done.size(), 100u);
  EXPECT_EQ(static_cast<const char*>(done.data())[99], 'x');
  EXPECT_EQ(cache.held_bytes(1), 300 + ipc::kPartialEntryCost);
  cache.forget(1);
  EXPECT_EQ(cache.held_bytes(1), 0u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.start(1, 8, kLargest + 1), nullptr) << "larger than any message";

  // A full connection still takes a new message of the largest size.
  for (std::uint32_t id = 0; id < 4; ++id) ASSERT_NE(cache.start(3, id, kLargest), nullptr);
  EXPECT_NE(cache.find(3, 3), nullptr);
}

}  // namespace
