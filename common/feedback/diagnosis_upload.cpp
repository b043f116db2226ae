#include "common/feedback/diagnosis_upload.h"

#include <windows.h>

#include "foundation/http/curl_http.h"
#include "foundation/logger.h"

namespace {

constexpr int kFirstFailedStatus = 400;
constexpr char kUploadPath[] = "/upload/callback_log";

}  // namespace

std::string DiagnosisUploadUrl(const std::string& service_root, const std::string& remote_path) {
  return service_root + kUploadPath + "?remote_path=" + remote_path;
}

UploadResult Upload(const std::string& remote_path, const std::wstring& archive_path, const std::string& service_root) {
  if (GetFileAttributesW(archive_path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  const HttpResponse response = CurlUploadFile(DiagnosisUploadUrl(service_root, remote_path), archive_path);
  if (response.http_code >= kFirstFailedStatus || response.error_code != 0) {
    Log("upload diagnosis fail, error code [{}], http code [{}]", response.error_code, response.http_code);
    return {};
  }
  return {true, {}};
}
