// The endpoint's receive task and its shutdown: stopping never waits without
// bound on a task that does not come back (a message whose handling hangs);
// such a task is let go, and it closes its channel once it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/ipc_packet.h"
#include "ipc/ipc_receiver.h"
#include "ipc/quality_monitor.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/queue.h"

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
      stopping, monitor, [](std::shared_ptr<ipc::IpcPacket> packet) { sink.Hold(std::move(packet)); });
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

}  // namespace
