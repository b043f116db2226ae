#include "common/feedback/diagnosis_upload.h"

#include <windows.h>

#include "foundation/places/held_folder.h"
#include "foundation/http/curl_http.h"
#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"

namespace {

constexpr int kFirstFailedStatus = 400;
constexpr char kUploadPath[] = "/upload/callback_log";

// The archive's one name, not a link: a second name of a file elsewhere (one
// only administrators may read, linked in by its user) is not sent.
bool IsPlainArchive(HANDLE file, const std::wstring& path) {
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) || standard.Directory ||
      standard.NumberOfLinks > 1 || (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return false;
  }
  const std::wstring final_path = FinalPathOf(file);
  return SameFinalPath(final_path, path) || SameFinalPath(UsualPathForm(final_path), path);
}

}  // namespace

std::string DiagnosisUploadUrl(const std::string& service_root, const std::string& remote_path) {
  return service_root + kUploadPath + "?remote_path=" + remote_path;
}

UploadResult Upload(const std::string& remote_path, const std::wstring& archive_path, const std::string& service_root) {
  if (GetFileAttributesW(archive_path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  // Held, shared for reading only, while it is sent: nobody writes, renames
  // or replaces it meanwhile.
  const ScopedFileHandle archive(CreateFileW(archive_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!archive || !IsPlainArchive(archive.get(), archive_path)) {
    Log("upload diagnosis refused, not the archive's own file: {}", WideToUtf8(archive_path));
    return {};
  }
  const HttpResponse response = CurlUploadFile(DiagnosisUploadUrl(service_root, remote_path), archive_path);
  if (response.http_code >= kFirstFailedStatus || response.error_code != 0) {
    Log("upload diagnosis fail, error code [{}], http code [{}]", response.error_code, response.http_code);
    return {};
  }
  return {true, {}};
}
