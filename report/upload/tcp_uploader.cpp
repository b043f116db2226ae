#include "report/upload/tcp_uploader.h"

#include <winsock2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>

#include "report/transport_mgr.h"
#include "report/upload/host_lookup.h"
#include "report/upload/tcp_socket.h"

namespace {

constexpr int kReceiveChunk = 512;

bool SendAll(SOCKET socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(data.size() - sent, INT32_MAX));
    const int result = send(socket, data.data() + sent, chunk, 0);
    if (result <= 0) return false;
    sent += static_cast<size_t>(result);
  }
  return true;
}

void PrintReceiveError(int error) { std::printf("recv failed with error: %d\n", error); }

// Reads until the service closes the connection, within the reply limit;
// each wait for more data is at most the receive time-out.
bool ReceiveAll(TcpSocket& socket, const TcpTimeouts& timeouts, std::string* reply) {
  if (!socket.StartReceiving()) return false;
  const ULONGLONG deadline = GetTickCount64() + timeouts.reply_limit_ms;
  char chunk[kReceiveChunk];
  size_t received = 0;
  for (;;) {
    // Everything that has arrived, then wait for more.
    for (;;) {
      const int result = recv(socket.handle(), chunk, sizeof chunk, 0);
      if (result == 0) return true;
      if (result < 0) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) break;
        PrintReceiveError(error);
        return false;
      }
      received += static_cast<size_t>(result);
      if (received > kMaxReplyBytes) return false;
      try {
        reply->append(chunk, static_cast<size_t>(result));
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) {
      PrintReceiveError(WSAETIMEDOUT);
      return false;
    }
    const DWORD wait = static_cast<DWORD>(std::min<ULONGLONG>(timeouts.receive_timeout_ms, deadline - now));
    switch (socket.WaitReadable(wait)) {
      case TcpSocket::Wait::kReady:
        break;
      case TcpSocket::Wait::kTimedOut:
        PrintReceiveError(WSAETIMEDOUT);
        return false;
      case TcpSocket::Wait::kCancelled:
        return false;
      case TcpSocket::Wait::kFailed:
        PrintReceiveError(WSAGetLastError());
        return false;
    }
  }
}

}  // namespace

TcpTimeouts TcpTimeoutsFor(bool transport_running) {
  if (transport_running) return {3000000, 3000, 6000};
  return {500000, 500, 1000};
}

bool TcpUploader::Upload(const std::string& host, int32_t port, const std::string& data, std::string* reply) {
  TransportMgr& transport = TransportMgr::Instance();
  return UploadWithTimeouts(host, port, data, reply, TcpTimeoutsFor(transport.running()),
                            transport.uploads_cancelled());
}

bool TcpUploader::UploadWithTimeouts(const std::string& host, int32_t port, const std::string& data,
                                     std::string* reply, const TcpTimeouts& timeouts, HANDLE cancel) {
  if (!reply || data.empty() || port <= 0 || port > 0xFFFF) return false;
  const std::optional<uint32_t> address = Trovel::LookUpIpv4(host, cancel);
  if (!address) return false;
  TcpSocket socket(timeouts.connect_wait_us, timeouts.receive_timeout_ms, cancel);
  if (!socket.Connect(*address, htons(static_cast<u_short>(port)))) return false;
  if (!SendAll(socket.handle(), data)) return false;
  // The service reads to the end of the package.
  if (shutdown(socket.handle(), SD_SEND) != 0) return false;
  return ReceiveAll(socket, timeouts, reply);
}
