// A process of its own for what can happen only once per process: the
// endpoint's start, a second start, shutdown while a handler runs and a
// query waits, what refuses afterwards, and the statistics it leaves in the
// registry; shutdown while damaged fragments keep arriving. Writes
// "name=value" lines to the result file.
//   ipc_endpoint_child lifecycle <product name> <result file>
//   ipc_endpoint_child stop-under-damage <product name> <result file>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/multi_inst.h"
#include "foundation/privileges.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_querier.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/tests/transport_test_support.h"

namespace {

using ipc::ClientType;
using Clock = std::chrono::steady_clock;

constexpr ClientType kOwnType = ClientType::kPelloraSetup;
constexpr ClientType kTarget = ClientType::kRorazerevSdk;
constexpr int kBadArguments = 100;

bool MarkerExists() {
  const std::wstring name = Utf8ToWide(ipc::GetInitedMutexName(kOwnType, IsProcessElevated()));
  HANDLE marker = OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
  if (!marker) return false;
  CloseHandle(marker);
  return true;
}

std::int64_t MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

std::shared_ptr<ipc::IpcPacket> Packet(ClientType to, std::int32_t msg_id, bool self) {
  return std::make_shared<ipc::IpcPacket>(to, msg_id, nlohmann::json::object(), self);
}

int Lifecycle(const std::wstring& product, const std::wstring& result_file) {
  std::ofstream results(std::filesystem::path(result_file), std::ios::binary);
  auto add = [&](const char* name, auto value) { results << name << '=' << value << '\n' << std::flush; };
  MultiInst::Instance().Init(product);
  ipc::IpcClient& client = ipc::IpcClient::Instance();
  client.Init(kOwnType);
  client.Init(ClientType::kGameService);
  add("own_type", static_cast<int>(client.own_type()));
  add("marker_while_running", MarkerExists());

  // The target stays silent: a bare channel that only listens.
  ipc::channel target(ipc::GetClientTypeName(kTarget), IsProcessElevated());
  target.connect(ipc::channel_mode::receiver);
  add("sent_with_receiver", ipc::Send(Packet(kTarget, 80001, false), true));
  target.disconnect();
  add("sent_without_receiver", ipc::Send(Packet(kTarget, 80001, false), true));
  target.connect(ipc::channel_mode::receiver);

  std::mutex mutex;
  std::condition_variable changed;
  bool handler_started = false;
  std::atomic<bool> handler_finished = false;
  client.handlers()->Register({62001, [&](std::shared_ptr<ipc::IpcPacket>) {
    {
      std::lock_guard lock(mutex);
      handler_started = true;
    }
    changed.notify_all();
    // Still busy after the receive task has ended (at most one 2000 ms
    // receive after stopping was set).
    while (!client.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    handler_finished = true;
    return true;
  }});
  add("sent_to_self", ipc::Send(Packet(kOwnType, 62001, true)));
  {
    std::unique_lock lock(mutex);
    add("handler_started", changed.wait_for(lock, std::chrono::seconds(15), [&] { return handler_started; }));
  }

  Clock::time_point query_ended;
  auto query = std::async(std::launch::async, [&] {
    const ipc::QueryResult result = ipc::IpcQuerier::SyncQuery(kTarget, ipc::kQueryStoreState, nullptr, 60000, true);
    query_ended = Clock::now();
    return result.code;
  });
  add("query_arrived", !target.recv(15000).empty());

  const Clock::time_point stop = Clock::now();
  client.Uninit();
  add("handler_finished_before_uninit_returned", handler_finished.load());
  add("query_ended", query.wait_for(std::chrono::seconds(15)) == std::future_status::ready);
  add("query_code", query.get());
  add("query_ms_after_stop", MillisecondsBetween(stop, query_ended));
  add("marker_after_uninit", MarkerExists());

  const Clock::time_point send_start = Clock::now();
  add("send_after_uninit", ipc::Send(Packet(kTarget, 80001, false), true));
  add("send_after_uninit_ms", MillisecondsBetween(send_start, Clock::now()));
  add("query_after_uninit", ipc::IpcQuerier::SyncQuery(kTarget, ipc::kQueryStoreState, nullptr, 60000, true).code);
  client.Init(kOwnType);
  add("marker_after_init_after_uninit", MarkerExists());
  client.Uninit();
  return 0;
}

// Threads of this process at this moment; -1 when they cannot be listed.
int ThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// A peer of the same user writes a damaged fragment onto the endpoint's
// channel every 200 ms, before, during and after the stop.
int StopUnderDamage(const std::wstring& product, const std::wstring& result_file) {
  using namespace std::chrono_literals;
  std::ofstream results(std::filesystem::path(result_file), std::ios::binary);
  auto add = [&](const char* name, auto value) { results << name << '=' << value << '\n' << std::flush; };
  MultiInst::Instance().Init(product);
  const int threads_before = ThreadCount();
  ipc::IpcClient& client = ipc::IpcClient::Instance();
  client.Init(kOwnType);
  const std::string channel = ipc::GetClientTypeName(kOwnType);
  const bool global = IsProcessElevated();
  ipc::queue own_queue;
  add("own_queue_opened", own_queue.open(channel, global));
  add("receivers_while_running", own_queue.connections());
  {
    // At most 60 s, so an endpoint that never stops still lets the run end.
    transport_test::EndlessWriter peer(channel, global, transport_test::EndlessWrites::kDamagedSizes, 200ms, 60s);
    add("fragments_before_stop", peer.WaitForCount(10, 30s) ? peer.count() : 0);
    const Clock::time_point stop = Clock::now();
    client.Uninit();
    add("uninit_ms", MillisecondsBetween(stop, Clock::now()));
    add("receivers_after_uninit", own_queue.connections());
    const std::uint32_t at_stop = peer.count();
    add("fragments_went_on", peer.WaitForCount(at_stop + 2, 15s));
  }
  add("threads_before_init", threads_before);
  add("threads_after_stop", ThreadCount());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wstring(argv[1]) == L"lifecycle") return Lifecycle(argv[2], argv[3]);
  if (argc == 4 && std::wstring(argv[1]) == L"stop-under-damage") return StopUnderDamage(argv[2], argv[3]);
  return kBadArguments;
}
