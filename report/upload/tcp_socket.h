// The connection of one TCP upload: a socket with the upload's buffer sizes
// and receive time-out, connected within a bounded wait, closed when the
// object ends.
#pragma once

#include <winsock2.h>

#include <cstdint>

class TcpSocket {
 public:
  TcpSocket(long connect_timeout_us, DWORD receive_timeout_ms)
      : connect_timeout_us_(connect_timeout_us), receive_timeout_ms_(receive_timeout_ms) {}
  ~TcpSocket() { Close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Address and port in network order; true when connected.
  bool Connect(uint32_t address, uint16_t port);
  void Close();

  SOCKET handle() const { return socket_; }
  bool connected() const { return connected_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  bool connected_ = false;
  long connect_timeout_us_;
  DWORD receive_timeout_ms_;
};
