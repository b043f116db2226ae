// What the endpoint does with a packet before any handler sees it: the
// three filters in their order, the registries' first-come rule, and the
// texts that name markers, reply channels and query bodies.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/executable_path.h"
#include "foundation/text_encoding.h"
#include "foundation/thread_start.h"
#include "ipc/handler_threads.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_constants.h"
#include "ipc/packet_filter.h"
#include "ipc/query_types.h"
#include "tests/support/test_product.h"

namespace {

using ipc::ClientType;
using ipc::IpcPacket;

constexpr std::uint64_t kOwnPid = 4242;
constexpr ClientType kOwnType = ClientType::kInstaller;

TEST(PacketFilter, FiltersAnswerInTheirOrder) {
  struct Case {
    const char* what;
    ClientType to;
    std::optional<std::uint64_t> to_process_id;
    std::optional<std::uint64_t> from_process_id;
    std::optional<bool> handle_self_ipc;
    std::optional<std::string_view> reason;
  };
  const Case cases[] = {
      {"another process", kOwnType, 0, 7, false, std::nullopt},
      {"addressed to this process", kOwnType, kOwnPid, 7, false, std::nullopt},
      {"without flags", kOwnType, 0, std::nullopt, std::nullopt, std::nullopt},
      {"own, asked to handle itself", kOwnType, 0, kOwnPid, true, std::nullopt},
      {"other type", ClientType::kAppStore, 0, 7, false, "Target client not matched."},
      {"other type, other pid, own", ClientType::kAppStore, 9, kOwnPid, false, "Target client not matched."},
      {"other pid", kOwnType, 9, 7, false, "Target pid not matched."},
      {"no target pid", kOwnType, std::nullopt, 7, false, "Target pid not matched."},
      {"other pid, own", kOwnType, 9, kOwnPid, false, "Target pid not matched."},
      {"own", kOwnType, 0, kOwnPid, false, "Skip self ipc message."},
      {"own, no flag", kOwnType, kOwnPid, kOwnPid, std::nullopt, "Skip self ipc message."},
  };
  for (const Case& c : cases) {
    IpcPacket packet;
    packet.from = ClientType::kAppStore;
    packet.to = c.to;
    packet.to_process_id = c.to_process_id;
    packet.from_process_id = c.from_process_id;
    packet.handle_self_ipc = c.handle_self_ipc;
    EXPECT_EQ(ipc::FilterReason(packet, kOwnType, kOwnPid), c.reason) << c.what;
  }
  IpcPacket from_pid_zero;
  from_pid_zero.to = kOwnType;
  from_pid_zero.from_process_id.reset();
  EXPECT_EQ(ipc::FilterReason(from_pid_zero, kOwnType, 0), "Skip self ipc message.")
      << "an absent sender pid counts as 0";
}

TEST(HandlerRegistry, AnIdIsTakenOnceForMessagesAndForQueries) {
  ipc::HandlerThreads threads(1, {1, 1});
  ipc::IpcMsgHandler handlers(threads);
  ipc::IpcQueryResponser responders(threads);
  EXPECT_TRUE(handlers.Register({50001, [](std::shared_ptr<IpcPacket>) { return true; }}));
  EXPECT_FALSE(handlers.Register(ipc::HandlerEntry{50001, [](std::shared_ptr<IpcPacket>) { return false; }}));
  EXPECT_TRUE(handlers.Register({50002, [](std::shared_ptr<IpcPacket>) { return true; }}));
  // Query ids are their own registry: the same number is free there.
  EXPECT_TRUE(responders.Register(ipc::HandlerEntry{ipc::kQueryStopDownload, [](const nlohmann::json&) {
    return nlohmann::json();
  }}));
  EXPECT_FALSE(responders.Register({ipc::kQueryStopDownload, [](const nlohmann::json& request) { return request; }}));
}

// A packet of the store with a control code, as the filters let it through.
std::shared_ptr<IpcPacket> ControlPacket(std::int32_t msg_id, int code) {
  auto packet = std::make_shared<IpcPacket>();
  packet->from = ClientType::kAppStore;
  packet->to = ipc::IpcClient::Instance().own_type();
  packet->msg_id = msg_id;
  packet->to_process_id = 0;
  packet->from_process_id = 7;
  packet->data = {{"code", code}};
  return packet;
}

// Install control: a pause takes a while to act and a stop longer still (it
// waits for the job to end). Were they handled side by side, the resume after
// a pause would act first and the pause after a stop would act on a job
// still stopping.
TEST(HandlerDispatch, InOrderMessagesRunOneAtATimeInTheOrderTheyArrived) {
  ipc::HandlerThreads threads(16, {100, 1 << 20});
  ipc::IpcMsgHandler handlers(threads);
  std::mutex mutex;
  std::vector<std::string> seen;
  const auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    seen.push_back(what);
  };
  ASSERT_TRUE(handlers.RegisterInOrder({50002, [&](std::shared_ptr<IpcPacket> packet) {
    const int code = packet->data.at("code").get<int>();
    note("begin " + std::to_string(code));
    std::this_thread::sleep_for(std::chrono::milliseconds(code == 1 ? 50 : code == 2 ? 200 : 0));
    note("end " + std::to_string(code));
    return true;
  }}));
  EXPECT_FALSE(handlers.RegisterInOrder({50002, [](std::shared_ptr<IpcPacket>) { return true; }}));

  const int codes[] = {1, 0, 1, 0, 2, 1};
  for (const int code : codes) handlers.Dispatch(ControlPacket(50002, code));
  ASSERT_TRUE(threads.WaitIdle(std::chrono::seconds(10)));
  std::vector<std::string> expected;
  for (const int code : codes) {
    expected.push_back("begin " + std::to_string(code));
    expected.push_back("end " + std::to_string(code));
  }
  EXPECT_EQ(seen, expected);
}

// The strand holds up only its own messages.
TEST(HandlerDispatch, OtherMessagesRunWhileTheStrandIsBusy) {
  ipc::HandlerThreads threads(16, {100, 1 << 20});
  ipc::IpcMsgHandler handlers(threads);
  std::promise<void> released, other_ran;
  std::shared_future<void> release = released.get_future().share();
  ASSERT_TRUE(handlers.RegisterInOrder({50002, [release](std::shared_ptr<IpcPacket>) {
    release.wait();
    return true;
  }}));
  ASSERT_TRUE(handlers.Register({50001, [&](std::shared_ptr<IpcPacket>) {
    other_ran.set_value();
    return true;
  }}));
  handlers.Dispatch(ControlPacket(50002, 1));
  handlers.Dispatch(ControlPacket(50001, 0));
  EXPECT_EQ(other_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  released.set_value();
  EXPECT_TRUE(threads.WaitIdle(std::chrono::seconds(10)));
}

// A thread the system refuses: the message is dropped with a line naming it,
// never silently; a launch refused because the endpoint stops says nothing.
TEST(HandlerDispatch, AMessageWhoseThreadCannotStartIsDroppedWithALogLine) {
  test_support::LogCapture log;
  ipc::HandlerThreads threads(16, {100, 1 << 20});
  ipc::IpcMsgHandler handlers(threads);
  ipc::IpcQueryResponser responders(threads);
  std::atomic<int> ran = 0;
  ASSERT_TRUE(handlers.Register({50001, [&](std::shared_ptr<IpcPacket>) { return ++ran > 0; }}));
  ASSERT_TRUE(handlers.RegisterInOrder({50002, [&](std::shared_ptr<IpcPacket>) { return ++ran > 0; }}));
  ASSERT_TRUE(responders.Register(ipc::HandlerEntry<ipc::QueryResponder>{7, [&](const nlohmann::json&) {
    ++ran;
    return nlohmann::json();
  }}));
  {
    const ThreadRefusalForTesting refuse([](std::string_view) { return true; });
    handlers.Dispatch(ControlPacket(50001, 0));
    handlers.Dispatch(ControlPacket(50002, 1));
    auto query = ControlPacket(ipc::kQueryMessageId, 0);
    query->data = nlohmann::json(ipc::QueryRequest{7, nullptr});
    query->response_channel = "dispatch-rules-test-reply";
    responders.Dispatch(query);
  }
  EXPECT_TRUE(threads.WaitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(ran, 0);
  threads.Stop();
  handlers.Dispatch(ControlPacket(50001, 0));

  const std::string text = log.StopAndRead();
  for (const char* line : {"]: handler thread not started, message 50001 dropped\n",
                           "]: handler thread not started, message 50002 dropped\n",
                           "]: handler thread not started, message 9999 dropped (query 7)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  std::size_t lines = 0;
  for (std::size_t at = text.find("handler thread not started"); at != std::string::npos;
       at = text.find("handler thread not started", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << text;
}

TEST(QueryTexts, RequestBodiesAndNames) {
  EXPECT_EQ(nlohmann::json(ipc::QueryRequest{ipc::kQueryStoreState, nullptr}).dump(), R"({"data":null,"query_id":1})");
  EXPECT_EQ(nlohmann::json(QueryStopDownload{}).dump(), "null");
  EXPECT_EQ(nlohmann::json(QueryStopDownload{7}).dump(), R"({"channel_id":7})");

  ipc::QueryRequest read;
  ipc::from_json(nlohmann::json::parse(R"({"query_id":50001,"data":{"channel_id":7}})"), read);
  EXPECT_EQ(read.query_id, 50001);
  EXPECT_EQ(read.data.get<QueryStopDownload>().channel_id, 7u);
  for (const char* invalid : {R"({"query_id":1})", R"({"data":null})", R"({"query_id":"1","data":null})",
                              R"({"query_id":true,"data":null})", "[1,null]"}) {
    EXPECT_THROW(ipc::from_json(nlohmann::json::parse(invalid), read), nlohmann::json::exception) << invalid;
  }
  EXPECT_FALSE(nlohmann::json(nullptr).get<QueryStopDownload>().channel_id);
  EXPECT_FALSE(nlohmann::json::parse(R"({"other":1})").get<QueryStopDownload>().channel_id);

  const std::string exe = WideToUtf8(GetExeFileName());
  const std::string channel = ipc::MakeResponseChannel();
  ASSERT_EQ(channel.substr(0, exe.size() + 1), exe + "-");
  EXPECT_TRUE(std::regex_match(channel.substr(exe.size() + 1),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << channel;
  EXPECT_NE(ipc::MakeResponseChannel(), channel);

  EXPECT_EQ(ipc::GetInitedMutexName(ClientType::kAppStore, true), "Global\\pellora_ipc_inited_AppStore");
  EXPECT_EQ(ipc::GetInitedMutexName(ClientType::kInstallerDownloader, false), "pellora_ipc_inited_InstallerDownloader");
}

}  // namespace
