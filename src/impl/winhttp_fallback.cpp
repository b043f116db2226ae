#include "src/impl/winhttp_fallback.h"

#include <windows.h>

#include "foundation/http/winhttp_client.h"
#include "foundation/md5.h"
#include "foundation/places/usual_path_form.h"
#include "kits/downloader/download_constants.h"
#include "kits/downloader/partial_file.h"

namespace {

constexpr int32_t kFirstFailedStatus = 400;

}  // namespace

FallbackDownload DownloadWithWinHttp(const std::string& url, const FolderView& folder, const std::wstring& name,
                                     WinHttpSession::ProgressCallback progress) {
  FallbackDownload result;
  downloader::FinishedDownload finished{{}, {}, UsualPathForm(folder.path) + L"\\" + name, folder, name};
  const std::wstring partial = name + std::wstring(kFallbackPartialSuffix);
  downloader::PartialFile file;
  if (!file.Create(folder, partial)) {
    result.response.error_code = static_cast<int32_t>(GetLastError());
    return result;
  }
  // Whatever happens from here, the file is placed or removed through it.
  finished.file = file.DuplicateForReading();
  if (!finished.file) {
    result.response.error_code = static_cast<int32_t>(GetLastError());
    file.Discard();
    return result;
  }
  uint64_t written = 0;
  DWORD write_error = 0;
  result.response = WinHttpDownloadToSink(
      url,
      [&](const char* data, size_t size) {
        if (!file.WriteAt(written, data, size)) {
          write_error = GetLastError();
          return false;
        }
        written += size;
        return true;
      },
      std::move(progress));
  file.Close();
  if (write_error != 0) result.response.error_code = static_cast<int32_t>(write_error);
  if (result.response.http_code >= kFirstFailedStatus || result.response.error_code != 0) {
    // Only its own file: the kit's stay for the next run to continue.
    downloader::DeleteOpenFile(finished.file.get());
    return result;
  }
  // The whole archive is here: what the kit kept to continue is of no use.
  const std::wstring kit_partial = name + std::wstring(downloader::kPartialSuffix);
  RemoveFolderEntry(folder, kit_partial);
  RemoveFolderEntry(folder, kit_partial + std::wstring(downloader::kIndexSuffix));
  finished.md5 = Md5OpenFile(finished.file.get());
  result.finished = std::move(finished);
  return result;
}
