#include "report/upload/tcp_socket.h"

namespace {

constexpr int kSocketBufferBytes = 65536;

bool SetBlocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

}  // namespace

bool TcpSocket::Cancelled() const { return cancel_ && WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0; }

bool TcpSocket::Connect(uint32_t address, uint16_t port) {
  Close();
  if (Cancelled()) return false;
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return false;
  const int buffer = kSocketBufferBytes;
  setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  const DWORD receive_timeout = receive_timeout_ms_;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_timeout),
             sizeof receive_timeout);
  event_ = WSACreateEvent();
  // Signalling the connection through the event also makes the socket
  // non-blocking, so the wait below can end early on a cancel.
  if (event_ == WSA_INVALID_EVENT || WSAEventSelect(socket_, event_, FD_CONNECT) != 0) {
    Close();
    return false;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address;
  target.sin_port = port;
  bool connected = connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  // Only a connection under way is worth waiting for; anything else (no
  // route, an unusable address) has failed already.
  if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
    const HANDLE handles[2] = {event_, cancel_};
    const DWORD wait_ms = static_cast<DWORD>((connect_timeout_us_ + 999) / 1000);
    if (WaitForMultipleObjects(cancel_ ? 2 : 1, handles, FALSE, wait_ms) == WAIT_OBJECT_0) {
      WSANETWORKEVENTS events{};
      connected = WSAEnumNetworkEvents(socket_, event_, &events) == 0 && (events.lNetworkEvents & FD_CONNECT) &&
                  events.iErrorCode[FD_CONNECT_BIT] == 0;
    }
  }
  // Sending blocks again; the event is armed anew for the reply.
  if (!connected || WSAEventSelect(socket_, event_, 0) != 0 || !SetBlocking(socket_, true)) {
    Close();
    return false;
  }
  WSAResetEvent(event_);
  connected_ = true;
  return true;
}

bool TcpSocket::StartReceiving() {
  return socket_ != INVALID_SOCKET && event_ != WSA_INVALID_EVENT &&
         WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE) == 0;
}

TcpSocket::Wait TcpSocket::WaitReadable(DWORD wait_ms) {
  const HANDLE handles[2] = {event_, cancel_};
  switch (WaitForMultipleObjects(cancel_ ? 2 : 1, handles, FALSE, wait_ms)) {
    case WAIT_OBJECT_0: {
      WSANETWORKEVENTS events{};
      return WSAEnumNetworkEvents(socket_, event_, &events) == 0 ? Wait::kReady : Wait::kFailed;
    }
    case WAIT_OBJECT_0 + 1:
      return Wait::kCancelled;
    case WAIT_TIMEOUT:
      return Wait::kTimedOut;
    default:
      return Wait::kFailed;
  }
}

void TcpSocket::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  if (event_ != WSA_INVALID_EVENT) WSACloseEvent(event_);
  socket_ = INVALID_SOCKET;
  event_ = WSA_INVALID_EVENT;
  connected_ = false;
}
