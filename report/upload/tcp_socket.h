// The connection of one TCP upload: a socket with the upload's buffer sizes
// and receive time-out, connected within a bounded wait, closed when the
// object ends. Its waits also end when the cancel event is signalled.
#pragma once

#include <winsock2.h>

#include <cstdint>

class TcpSocket {
 public:
  // `cancel`, when given, is a manual-reset event that ends every wait.
  TcpSocket(long connect_timeout_us, DWORD receive_timeout_ms, HANDLE cancel = nullptr)
      : connect_timeout_us_(connect_timeout_us), receive_timeout_ms_(receive_timeout_ms), cancel_(cancel) {}
  ~TcpSocket() { Close(); }
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Address and port in network order; true when connected. The socket is
  // then blocking, for sending.
  bool Connect(uint32_t address, uint16_t port);

  enum class Wait { kReady, kTimedOut, kCancelled, kFailed };
  // Makes the socket non-blocking and signals it for data and the peer's
  // close; call once, before WaitReadable.
  bool StartReceiving();
  // Waits up to `wait_ms` for data or the peer's close.
  Wait WaitReadable(DWORD wait_ms);

  void Close();

  SOCKET handle() const { return socket_; }
  bool connected() const { return connected_; }

 private:
  bool Cancelled() const;

  SOCKET socket_ = INVALID_SOCKET;
  WSAEVENT event_ = WSA_INVALID_EVENT;
  bool connected_ = false;
  long connect_timeout_us_;
  DWORD receive_timeout_ms_;
  HANDLE cancel_;
};
