// What the request layer hands an upload to: one attempt that sends the
// framed package to a host and collects the reply. Uploaders are held and
// destroyed through pointers of their own type, hence no virtual destructor.
#pragma once

#include <cstdint>
#include <string>

class TrovelUploader {
 public:
  // True when the whole package was sent and the service closed the
  // connection in order after its reply, which is appended to `reply`.
  virtual bool Upload(const std::string& host, int32_t port, const std::string& data, std::string* reply) = 0;

 protected:
  ~TrovelUploader() = default;
};
