// One event on its way to the collection service: its code and full
// parameter map, the upload bytes packed from them, and what the transport
// and the event store keep about it. An upload worker runs one attempt
// (Run) and hands the outcome to the transport manager, which acts on it on
// its own thread. Always held through shared pointers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "report/trovel_types.h"
#include "report/upload/trovel_uploader.h"

namespace Trovel {

class TrovelRequest : public std::enable_shared_from_this<TrovelRequest> {
 public:
  // Builds the upload package of the event: BuildUploadPacket's signature.
  using Packer = std::function<bool(const std::string& event_code, const ParamMap& params, std::string& output)>;

  // Chooses the uploader by the configured upload type and packs the event.
  TrovelRequest(const std::string& event_code, const ParamMap& params);

  // Packs the event into packed_data: up to three tries; empty when all fail.
  void Pack();
  void PackWith(const Packer& packer);

  // One upload attempt, on an upload worker.
  void Run();

  // Whether a reply counts as delivered: anything but a decodable verdict
  // that rejects the event.
  bool CheckUploadResponse(const std::string& reply) const;

  int64_t row_id = 0;       // the event store's row; 0 while not stored
  int64_t event_time = 0;   // milliseconds since 1970 UTC
  uint32_t attempts = 0;    // upload attempts made so far
  int32_t priority = kPriorityNormal;
  std::string event_code;
  std::string packed_data;  // the framed upload package; empty when packing failed
  ParamMap params;
  std::shared_ptr<TrovelUploader> uploader;
};

std::shared_ptr<TrovelRequest> MakeTrovelRequest(const std::string& event_code, const ParamMap& params);

// The uploader of an upload type other than TCP: every upload fails.
class HttpUploader : public TrovelUploader {
 public:
  bool Upload(const std::string& host, int32_t port, const std::string& data, std::string* reply) override {
    return false;
  }
};

}  // namespace Trovel

namespace utils {

// One Info line of the library's log about the request: the tag, its event
// code, log id, event time and attempts so far.
void LogRequest(const std::string& tag, const Trovel::TrovelRequest& request);
// The same with the attempts given: the request may be on a worker, which
// changes its count.
void LogRequest(const std::string& tag, const Trovel::TrovelRequest& request, uint32_t attempts);

}  // namespace utils
