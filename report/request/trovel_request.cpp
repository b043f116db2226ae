#include "report/request/trovel_request.h"

#include "report/log/log_record.h"
#include "report/transport_mgr.h"
#include "report/trovel_config.h"
#include "report/upload/tcp_uploader.h"
#include "report/wire/reply_decoder.h"
#include "report/wire/upload_packet.h"

namespace Trovel {
namespace {

constexpr int kPackTries = 3;
constexpr int32_t kTcpUploadType = 1;

std::shared_ptr<TrovelUploader> UploaderFor(int32_t upload_type) {
  if (upload_type == kTcpUploadType) return std::make_shared<TcpUploader>();
  return std::make_shared<HttpUploader>();
}

}  // namespace

TrovelRequest::TrovelRequest(const std::string& event_code, const ParamMap& params)
    : event_code(event_code), params(params), uploader(UploaderFor(LibraryConfig().upload_type)) {
  Pack();
}

void TrovelRequest::Pack() { PackWith(BuildUploadPacket); }

void TrovelRequest::PackWith(const Packer& packer) {
  for (int i = 0; i < kPackTries; ++i) {
    if (packer(event_code, params, packed_data)) return;
  }
  packed_data.clear();
}

void TrovelRequest::Run() {
  ++attempts;
  TransportMgr& transport = TransportMgr::Instance();
  if (packed_data.empty()) {
    utils::LogRequest("Run_Request: [valid]", *this);
    transport.OnRequestFailed(shared_from_this());
    return;
  }
  utils::LogRequest("Run_Request", *this);
  const TrovelConfig& config = LibraryConfig();
  std::string reply;
  const bool uploaded = uploader->Upload(config.collection_host, config.collection_port, packed_data, &reply);
  if (uploaded && CheckUploadResponse(reply)) {
    transport.OnRequestSucceed(shared_from_this());
    return;
  }
  if (!uploaded) utils::LogRequest("DoRequest_Failed", *this);
  transport.OnRequestFailed(shared_from_this());
}

bool TrovelRequest::CheckUploadResponse(const std::string& reply) const {
  if (reply.empty()) {
    utils::LogRequest("Reponse_Empty_As_Success", *this);
    return true;
  }
  const std::unique_ptr<SocketResponsePackage> socket_response = DecodeSocketResponse(reply.data(), reply.size());
  const std::unique_ptr<ResponsePackage> response =
      socket_response ? DecodeResponsePackage(socket_response->body) : nullptr;
  if (!response) {
    utils::LogRequest("Reponse_Parse_Failed_As_Success", *this);
    return true;
  }
  return response->result != ResponsePackage::kRejected;
}

std::shared_ptr<TrovelRequest> MakeTrovelRequest(const std::string& event_code, const ParamMap& params) {
  return std::make_shared<TrovelRequest>(event_code, params);
}

}  // namespace Trovel

namespace utils {

void LogRequest(const std::string& tag, const Trovel::TrovelRequest& request) {
  LogRequest(tag, request, request.attempts);
}

void LogRequest(const std::string& tag, const Trovel::TrovelRequest& request, uint32_t attempts) {
  if (!Trovel::LoggingOn()) return;
  const auto value = [&](const char* key) {
    const auto found = request.params.find(key);
    return found == request.params.end() ? std::string() : found->second;
  };
  TROVEL_LOG(Trovel::kLogInfo) << tag << ", event_code=" << request.event_code << ", log_id=" << value("log_id")
                               << ", event_time=" << value("event_time") << ", report_count=" << attempts;
}

}  // namespace utils
