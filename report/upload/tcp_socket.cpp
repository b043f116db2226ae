#include "report/upload/tcp_socket.h"

namespace {

constexpr int kSocketBufferBytes = 65536;

bool SetBlocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

}  // namespace

bool TcpSocket::Connect(uint32_t address, uint16_t port) {
  Close();
  socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) return false;
  const int buffer = kSocketBufferBytes;
  setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof buffer);
  const DWORD receive_timeout = receive_timeout_ms_;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receive_timeout),
             sizeof receive_timeout);
  if (!SetBlocking(socket_, false)) {
    Close();
    return false;
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = address;
  target.sin_port = port;
  if (connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
    connected_ = true;
    return SetBlocking(socket_, true);
  }
  // Only a connection under way is worth waiting for; anything else (no
  // route, an unusable address) has failed already.
  if (WSAGetLastError() != WSAEWOULDBLOCK || !SetBlocking(socket_, true)) {
    Close();
    return false;
  }
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket_, &writable);
  FD_SET(socket_, &failed);
  timeval wait{0, connect_timeout_us_};
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  int error = 0;
  int error_length = sizeof error;
  // A refused connection may also show as writable; its pending error says so.
  if (ready <= 0 || !FD_ISSET(socket_, &writable) || FD_ISSET(socket_, &failed) ||
      getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &error_length) != 0 || error != 0) {
    Close();
    return false;
  }
  connected_ = true;
  return true;
}

void TcpSocket::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  connected_ = false;
}
