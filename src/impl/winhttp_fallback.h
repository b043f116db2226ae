// The download stage's fallback when the download kit failed: one WinHTTP GET
// of the archive into a partial file of its own, made anew and held shared
// for reading only while the body arrives, then digested through the same
// handle and handed over as the kit hands over its downloads, still under its
// partial name, so the stage compares the digest before the file is placed.
// What the kit kept to continue with (its partial file and resume index) is
// left for the next attempt unless the fallback got the whole archive.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/places/folder_entries.h"
#include "foundation/http/http_response.h"
#include "foundation/http/winhttp_session.h"
#include "kits/downloader/finished_download.h"

// Beside the target "x", the fallback's data in "x.winhttp.partial".
inline constexpr std::wstring_view kFallbackPartialSuffix = L".winhttp.partial";

struct FallbackDownload {
  // `error_code` is the Win32 error of the partial file when it could not be
  // created or written, else the request's.
  HttpResponse response;
  // Set when the answer's status is below 400 and every byte was written.
  std::optional<downloader::FinishedDownload> finished;
};

// The archive `name` goes into the held `folder`, its partial file opened
// by handle relative to it.
FallbackDownload DownloadWithWinHttp(const std::string& url, const FolderView& folder, const std::wstring& name,
                                     WinHttpSession::ProgressCallback progress);
