#include "foundation/thread_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "tests/support/test_product.h"

namespace {

TEST(ThreadStart, ARefusedThreadIsLoggedAndItsWorkNotRun) {
  test_support::LogCapture log;
  std::atomic<int> ran{0};
  {
    ThreadRefusalForTesting refusal([](std::string_view purpose) { return purpose == "refused work"; });
    EXPECT_FALSE(TryStartThread("refused work", [&ran] { ++ran; }));
    EXPECT_FALSE(TryStartDetachedThread("refused work", [&ran] { ++ran; }));

    std::promise<void> other_ran;
    std::optional<std::thread> other = TryStartThread("other work", [&other_ran] { other_ran.set_value(); });
    ASSERT_TRUE(other);
    other->join();
    EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
  }
  auto detached_ran = std::make_shared<std::promise<void>>();
  EXPECT_TRUE(TryStartDetachedThread("refused work", [detached_ran] { detached_ran->set_value(); }))
      << "refused only while the refusal lives";
  detached_ran->get_future().wait();
  EXPECT_EQ(ran.load(), 0);
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("no thread for the refused work: "), std::string::npos) << text;
  EXPECT_EQ(text.find("no thread for the other work"), std::string::npos);
}

}  // namespace
