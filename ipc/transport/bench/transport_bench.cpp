// Measures the transport between two processes with 200-byte messages:
// throughput (a writer that waits for room instead of forcing) and latency
// (one message at a time, answered at once), and the same over a named pipe
// in message mode, the platform's own way between two processes, as the
// reference. Not a test: run it through scripts/bench-ipc-transport.sh.
//   ipc_transport_bench.exe [messages] [round trips]
// It starts itself as the second process with --flood, --pong, --pipe-flood
// or --pipe-pong.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "ipc/transport/channel.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/queue.h"
#include "ipc/transport/waiter.h"
#include "tests/support/process_runner.h"

namespace {

constexpr std::size_t kMessageSize = 200;
constexpr std::uint64_t kRoomWaitMs = 1000;
constexpr std::uint64_t kReceiveTimeoutMs = 10000;

struct Stamp {
  std::uint32_t sequence;
  std::int64_t ticks;
};

std::int64_t Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

double TicksToMicroseconds(std::int64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency.QuadPart);
}

std::vector<std::uint8_t> Message(std::uint32_t sequence) {
  std::vector<std::uint8_t> message(kMessageSize, static_cast<std::uint8_t>(sequence));
  const Stamp stamp{sequence, Now()};
  std::memcpy(message.data(), &stamp, sizeof stamp);
  return message;
}

Stamp StampOf(const ipc::buffer& message) {
  Stamp stamp{};
  if (message.size() >= sizeof stamp) std::memcpy(&stamp, message.data(), sizeof stamp);
  return stamp;
}

// Waits on the channel's connection waiter until a receiver is connected.
bool WaitForReceiver(const std::string& name) {
  ipc::queue queue;
  ipc::waiter connections;
  if (!queue.open(name, false) || !connections.open(ipc::names::join(ipc::names::kConnectionWaiter, name), false)) {
    return false;
  }
  return connections.wait_for([&] { return queue.connections() != 0; }, kReceiveTimeoutMs) ==
         ipc::waiter::wait_result::satisfied;
}

int Flood(const std::string& data, std::uint32_t count) {
  ipc::channel sender(data, false);
  if (!sender.connect(ipc::channel_mode::sender)) return 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> message = Message(i);
    if (!sender.send(message.data(), message.size(), kRoomWaitMs)) return 2;
  }
  return 0;
}

int Pong(const std::string& in, const std::string& out, std::uint32_t count) {
  ipc::channel requests(in, false);
  ipc::channel replies(out, false);
  if (!requests.connect(ipc::channel_mode::receiver) || !replies.connect(ipc::channel_mode::sender)) return 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    ipc::buffer request = requests.recv(kReceiveTimeoutMs);
    if (request.empty()) return 2;
    // The reply carries the time the request arrived.
    const std::vector<std::uint8_t> reply = Message(StampOf(request).sequence);
    if (!replies.send(reply.data(), reply.size(), 0)) return 3;
  }
  return 0;
}

std::wstring PipePath(const std::string& name) { return L"\\\\.\\pipe\\" + Utf8ToWide(name); }

// The client end of the benchmark's pipe, for writing (and reading when
// `duplex`), in message mode.
ScopedFileHandle OpenPipe(const std::string& name, bool duplex) {
  const std::wstring path = PipePath(name);
  if (!WaitNamedPipeW(path.c_str(), static_cast<DWORD>(kReceiveTimeoutMs))) return {};
  ScopedFileHandle pipe(CreateFileW(path.c_str(), duplex ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (pipe && !SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) return {};
  return pipe;
}

bool WriteMessage(HANDLE pipe, const std::vector<std::uint8_t>& message) {
  DWORD written = 0;
  return WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
         written == message.size();
}

// One whole message, or an empty vector.
std::vector<std::uint8_t> ReadMessage(HANDLE pipe) {
  std::vector<std::uint8_t> message(kMessageSize);
  DWORD got = 0;
  if (!ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), &got, nullptr)) return {};
  message.resize(got);
  return message;
}

Stamp StampOf(const std::vector<std::uint8_t>& message) {
  Stamp stamp{};
  if (message.size() >= sizeof stamp) std::memcpy(&stamp, message.data(), sizeof stamp);
  return stamp;
}

int PipeFlood(const std::string& name, std::uint32_t count) {
  ScopedFileHandle pipe = OpenPipe(name, false);
  if (!pipe) return 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!WriteMessage(pipe.get(), Message(i))) return 2;
  }
  return 0;
}

int PipePong(const std::string& name, std::uint32_t count) {
  ScopedFileHandle pipe = OpenPipe(name, true);
  if (!pipe) return 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> request = ReadMessage(pipe.get());
    if (request.empty()) return 2;
    if (!WriteMessage(pipe.get(), Message(StampOf(request).sequence))) return 3;
  }
  return 0;
}

// The server end: one instance, message mode, waiting for the client.
ScopedFileHandle CreatePipe(const std::string& name, DWORD direction) {
  return ScopedFileHandle(
      CreateNamedPipeW(PipePath(name).c_str(), direction | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024,
                       64 * 1024, 0, nullptr));
}

std::future<test_support::ChildResult> StartSelf(const std::wstring& arguments) {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  const std::wstring command = L"\"" + std::wstring(path) + L"\" " + arguments;
  return std::async(std::launch::async, [command] { return test_support::RunChild(command, {}, 600000); });
}

double Median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::string Unique(const char* tag) {
  return std::string("pellora-bench-") + tag + "-" + std::to_string(GetCurrentProcessId());
}

// Receives `count` numbered messages through `read` (empty when none came
// in time) and prints the rate between the first and the last arrival.
template <typename Read, typename Child>
bool CountArrivals(const char* label, std::uint32_t count, Read read, Child& child) {
  std::uint32_t received = 0, out_of_order = 0;
  std::int64_t first = 0, last = 0;
  for (std::uint32_t expected = 0; received < count; ++expected) {
    const auto message = read();
    if (message.empty()) break;
    last = Now();
    if (received++ == 0) first = last;
    if (StampOf(message).sequence != expected) ++out_of_order;
  }
  const bool child_ok = child.get().exit_code == 0;
  const double seconds = TicksToMicroseconds(last - first) / 1e6;
  std::printf("%s: %u of %u messages, %.0f messages/s, %u out of order%s\n", label, received, count,
              seconds > 0 ? (received - 1) / seconds : 0.0, out_of_order, child_ok ? "" : " (writer failed)");
  return child_ok && received == count;
}

bool MeasureThroughput(std::uint32_t count) {
  const std::string data = Unique("data");
  ipc::channel receiver(data, false);
  if (!receiver.connect(ipc::channel_mode::receiver)) return false;
  auto child = StartSelf(L"--flood " + Utf8ToWide(data) + L" " + std::to_wstring(count));
  return CountArrivals("throughput", count, [&] { return receiver.recv(kReceiveTimeoutMs); }, child);
}

bool MeasureLatency(std::uint32_t count) {
  const std::string in = Unique("ping");
  const std::string out = Unique("pong");
  ipc::channel replies(out, false);
  ipc::channel requests(in, false);
  if (!replies.connect(ipc::channel_mode::receiver) || !requests.connect(ipc::channel_mode::sender)) return false;
  auto child = StartSelf(L"--pong " + Utf8ToWide(in) + L" " + Utf8ToWide(out) + L" " + std::to_wstring(count));
  if (!WaitForReceiver(in)) return false;
  std::vector<double> one_way, round_trip;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> request = Message(i);
    Stamp stamp{};
    std::memcpy(&stamp, request.data(), sizeof stamp);
    const std::int64_t sent = stamp.ticks;
    if (!requests.send(request.data(), request.size(), 0)) return false;
    ipc::buffer reply = replies.recv(kReceiveTimeoutMs);
    const std::int64_t back = Now();
    if (reply.empty()) return false;
    one_way.push_back(TicksToMicroseconds(StampOf(reply).ticks - sent));
    round_trip.push_back(TicksToMicroseconds(back - sent));
  }
  child.get();
  std::printf("latency: median one-way %.1f us, median round trip %.1f us (%u messages)\n", Median(one_way),
              Median(round_trip), count);
  return true;
}

bool MeasurePipeThroughput(std::uint32_t count) {
  const std::string name = Unique("pipe-data");
  ScopedFileHandle pipe = CreatePipe(name, PIPE_ACCESS_INBOUND);
  if (!pipe) return false;
  auto child = StartSelf(L"--pipe-flood " + Utf8ToWide(name) + L" " + std::to_wstring(count));
  if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return false;
  return CountArrivals("pipe throughput", count, [&] { return ReadMessage(pipe.get()); }, child);
}

bool MeasurePipeLatency(std::uint32_t count) {
  const std::string name = Unique("pipe-ping");
  ScopedFileHandle pipe = CreatePipe(name, PIPE_ACCESS_DUPLEX);
  if (!pipe) return false;
  auto child = StartSelf(L"--pipe-pong " + Utf8ToWide(name) + L" " + std::to_wstring(count));
  if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return false;
  std::vector<double> one_way, round_trip;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<std::uint8_t> request = Message(i);
    const std::int64_t sent = StampOf(request).ticks;
    if (!WriteMessage(pipe.get(), request)) return false;
    const std::vector<std::uint8_t> reply = ReadMessage(pipe.get());
    const std::int64_t back = Now();
    if (reply.empty()) return false;
    one_way.push_back(TicksToMicroseconds(StampOf(reply).ticks - sent));
    round_trip.push_back(TicksToMicroseconds(back - sent));
  }
  child.get();
  std::printf("pipe latency: median one-way %.1f us, median round trip %.1f us (%u messages)\n", Median(one_way),
              Median(round_trip), count);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(WideToUtf8(argv[i]));
  if (args.size() == 3 && args[0] == "--flood") return Flood(args[1], static_cast<std::uint32_t>(std::stoul(args[2])));
  if (args.size() == 4 && args[0] == "--pong") {
    return Pong(args[1], args[2], static_cast<std::uint32_t>(std::stoul(args[3])));
  }
  if (args.size() == 3 && args[0] == "--pipe-flood") {
    return PipeFlood(args[1], static_cast<std::uint32_t>(std::stoul(args[2])));
  }
  if (args.size() == 3 && args[0] == "--pipe-pong") {
    return PipePong(args[1], static_cast<std::uint32_t>(std::stoul(args[2])));
  }
  const std::uint32_t messages = args.size() > 0 ? static_cast<std::uint32_t>(std::stoul(args[0])) : 100000;
  const std::uint32_t round_trips = args.size() > 1 ? static_cast<std::uint32_t>(std::stoul(args[1])) : 5000;
  std::printf("%zu-byte messages between two processes\n", kMessageSize);
  const bool ok = MeasureThroughput(messages) && MeasurePipeThroughput(messages) && MeasureLatency(round_trips) &&
                  MeasurePipeLatency(round_trips);
  return ok ? 0 : 1;
}
