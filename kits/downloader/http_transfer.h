// One connection of a download: a libcurl handle that runs GET requests one
// after another (keeping the connection alive between them), hands the final
// answer's head and body to a sink, and can be interrupted from another
// thread at once, so stop and pause never wait for the network. An https
// server must show a certificate the machine trusts for its host name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/http/curl_peer_check.h"
#include "kits/downloader/download_result.h"

typedef void CURLM;

namespace downloader {

// Inclusive byte positions, as HTTP writes them.
struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;
};

// The final answer after redirects, as far as a download cares.
struct ResponseHead {
  long status = 0;
  int64_t content_length = -1;           // -1 when the server gave none
  std::optional<ByteRange> content_range;  // from "Content-Range: bytes a-b/..."
  std::optional<uint64_t> full_size;       // the "/size" part; empty for "/*" or no header
  std::string etag;
  std::string last_modified;
};

// Receives one answer. Returning anything but kDownloadOk ends the transfer
// as failed with that result; nothing more is delivered.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Before the first body byte, or at the end for an answer without a body.
  virtual DownloadResult OnHead(const ResponseHead& head) = 0;
  virtual DownloadResult OnData(const char* data, size_t size) = 0;
};

// Asked between reads: whether to give the transfer up now, or to hold it
// (stop reading, keep the connection) until asked again.
class TransferControl {
 public:
  virtual ~TransferControl() = default;
  virtual bool ShouldAbort() = 0;
  virtual bool ShouldHold() = 0;
};

enum class TransferEnd { kComplete, kInterrupted, kFailed };

struct TransferOutcome {
  TransferEnd end = TransferEnd::kFailed;
  DownloadResult failure = kDownloadOk;  // set when `end` is kFailed
  std::string detail;                    // for the log
};

// Status codes other than 200 and 206 as a download result.
DownloadResult ResultForStatus(long status);

class HttpTransfer {
 public:
  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // False when libcurl could not give a handle.
  bool ready() const { return easy_ != nullptr && multi_ != nullptr; }

  // Runs one GET of `url` (redirects followed), with a Range header when
  // `range` is given. Blocks the calling thread until the answer has ended,
  // failed, or `control` asked to abort.
  TransferOutcome Get(const std::string& url, std::optional<ByteRange> range, BodySink& sink,
                      TransferControl& control);

  // Makes a running `Get` consult its control now. Any thread.
  void Wake();

 private:
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  ResponseHead ReadHead() const;
  bool DeliverHead();

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  CurlPeerCheck peer_check_;
  // Per request:
  BodySink* sink_ = nullptr;
  bool head_delivered_ = false;
  DownloadResult sink_result_ = kDownloadOk;
};

}  // namespace downloader
