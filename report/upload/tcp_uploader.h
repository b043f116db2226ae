// Sends one framed upload package to the collection service over one short
// TCP connection and collects the whole reply until the service closes it.
// The waits are short once the transport is stopping, and the whole reply
// must arrive within a bound, so a silent or dripping service cannot hold
// an upload worker; the transport's stop ends an upload at once.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/upload/trovel_uploader.h"

struct TcpTimeouts {
  long connect_wait_us;      // wait for the connection
  DWORD receive_timeout_ms;  // wait for each chunk of the reply
  DWORD reply_limit_ms;      // wait for the whole reply
};

// The waits while the transport runs, and the shorter ones once it stops.
TcpTimeouts TcpTimeoutsFor(bool transport_running);

// A longer reply is refused; the service's replies are a few hundred bytes.
inline constexpr size_t kMaxReplyBytes = 1024 * 1024;

class TcpUploader : public TrovelUploader {
 public:
  // Winsock must be started on the calling thread. The waits follow the
  // transport manager's running flag when the call starts, and end when
  // the transport cancels the uploads under way.
  bool Upload(const std::string& host, int32_t port, const std::string& data, std::string* reply) override;

  // The same with the given waits; a signalled `cancel` event (manual
  // reset) ends them.
  bool UploadWithTimeouts(const std::string& host, int32_t port, const std::string& data, std::string* reply,
                          const TcpTimeouts& timeouts, HANDLE cancel = nullptr);
};
