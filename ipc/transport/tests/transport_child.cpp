// The second process of the transport tests: plays a peer on shared channels
// and reports through its exit code; with --capture <folder> its standard
// output and error go to stdout.txt and stderr.txt there.
//   echo <global> <in> <out> <count>      receive count messages, send each back
//   send-small <global> <channel> <count> send count 4-byte messages; exit code = sends that succeeded
//   stress <global> <channel> <ack prefix> <first writer> <writers> <rounds> <per round>
//   abandon <mutex name>                  a thread ends holding the mutex, then main locks it
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text_encoding.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/sync.h"
#include "ipc/transport/tests/stress_message.h"
#include "ipc/transport/tests/transport_test_support.h"

namespace {

constexpr int kBadArguments = 100;
constexpr int kFailed = 101;
constexpr std::uint64_t kPeerTimeoutMs = 20000;

int Echo(bool global, const std::string& in, const std::string& out, int count) {
  ipc::channel receiver(in, global);
  if (!receiver.connect(ipc::channel_mode::receiver)) return kFailed;
  ipc::channel sender(out, global);
  if (!sender.connect(ipc::channel_mode::sender)) return kFailed;
  for (int i = 0; i < count; ++i) {
    ipc::buffer message = receiver.recv(kPeerTimeoutMs);
    if (message.empty() || !sender.send(message.data(), message.size(), 0)) return kFailed;
  }
  return 0;
}

int SendSmall(bool global, const std::string& name, int count) {
  ipc::channel sender(name, global);
  if (!sender.connect(ipc::channel_mode::sender)) return kFailed;
  int sent = 0;
  for (int i = 0; i < count; ++i) sent += sender.send("ping", 4, 0) ? 1 : 0;
  return sent;
}

// One writer of the stress test: rounds of messages, each round
// acknowledged by the receiver before the next, so the queue never fills.
bool StressWriter(bool global, const std::string& name, const std::string& ack_prefix, std::uint32_t writer,
                  int rounds, int per_round) {
  ipc::channel acks(ack_prefix + std::to_string(writer), global);
  if (!acks.connect(ipc::channel_mode::receiver)) return false;
  ipc::channel sender(name, global);
  if (!sender.connect(ipc::channel_mode::sender)) return false;
  std::uint32_t sequence = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < per_round; ++i, ++sequence) {
      const std::vector<std::uint8_t> message = transport_test::StressMessage(writer, sequence);
      if (!sender.send(message.data(), message.size(), 0)) return false;
    }
    ipc::buffer ack = acks.recv(kPeerTimeoutMs);
    std::int32_t acked = -1;
    if (ack.size() != sizeof acked) return false;
    std::memcpy(&acked, ack.data(), sizeof acked);
    if (acked != round) return false;
  }
  return true;
}

int Stress(bool global, const std::string& name, const std::string& ack_prefix, std::uint32_t first_writer,
           int writers, int rounds, int per_round) {
  std::vector<std::thread> threads;
  std::vector<char> ok(static_cast<size_t>(writers), 0);
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      ok[static_cast<size_t>(w)] =
          StressWriter(global, name, ack_prefix, first_writer + static_cast<std::uint32_t>(w), rounds, per_round);
    });
  }
  for (auto& thread : threads) thread.join();
  for (char writer_ok : ok) {
    if (!writer_ok) return kFailed;
  }
  return 0;
}

int Abandon(const std::string& name) {
  ipc::sync::mutex mutex;
  if (!mutex.open(name)) return kFailed;
  std::thread([&] {
    ipc::sync::mutex held;
    if (held.open(name)) held.lock();
  }).join();
  return mutex.lock() && mutex.unlock() ? 0 : kFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  if (args.size() >= 2 && args[0] == "--capture") {
    const std::wstring folder = argv[2];
    if (!_wfreopen((folder + L"\\stdout.txt").c_str(), L"wb", stdout) ||
        !_wfreopen((folder + L"\\stderr.txt").c_str(), L"wb", stderr)) {
      return kBadArguments;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return kBadArguments;
  const std::string& command = args[0];
  const bool global = args.size() > 1 && args[1] == "1";
  if (command == "echo" && args.size() == 5) return Echo(global, args[2], args[3], std::stoi(args[4]));
  if (command == "send-small" && args.size() == 4) return SendSmall(global, args[2], std::stoi(args[3]));
  if (command == "stress" && args.size() == 8) {
    return Stress(global, args[2], args[3], static_cast<std::uint32_t>(std::stoul(args[4])), std::stoi(args[5]),
                  std::stoi(args[6]), std::stoi(args[7]));
  }
  if (command == "abandon" && args.size() == 2) return Abandon(args[1]);
  return kBadArguments;
}
