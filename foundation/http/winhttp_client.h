// The WinHTTP operations the installer falls back to when libcurl fails: a
// POST with the product's fixed headers whose answer is decoded to UTF-8, and
// a download streamed into a file with progress or kept in memory. Both verify the server's
// certificate, never throw or log, and report through the request monitoring.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/http/http_constants.h"
#include "foundation/http/http_response.h"
#include "foundation/http/winhttp_session.h"

// Sends the body with the header lines "Content-Type: <content_type>" and
// "Ziv-Access-Businessid: <business_id>", and "Content-Length: <bytes>",
// which WinHTTP writes itself. Without `timeouts` (and for each of its
// values that is 0), the process's defaults (DefaultHttpWaitLimits).
HttpResponse WinHttpPost(const std::string& url, const std::string& body, const std::string& content_type,
                         std::string_view business_id = http_constants::kDefaultBusinessId,
                         std::optional<WinHttpTimeouts> timeouts = std::nullopt);

// GET whose body is written to `path` as it arrives, whatever the status
// (callers judge by `http_code`). An empty body creates no file and leaves an
// existing one as it was. When the file cannot be written, `error_code` is
// the C runtime error number.
HttpResponse WinHttpDownload(const std::string& url, const std::wstring& path,
                             WinHttpSession::ProgressCallback progress = {},
                             std::optional<WinHttpTimeouts> timeouts = std::nullopt);
HttpResponse WinHttpDownloadW(const std::wstring& url, const std::wstring& path,
                              WinHttpSession::ProgressCallback progress = {},
                              std::optional<WinHttpTimeouts> timeouts = std::nullopt);

// The same GET with the body kept in the response's `body`, at most
// `max_bytes` of it, for small answers that must not pass through a file.
// Reading stops once the answer grows larger, which then fails with
// ERROR_FILE_TOO_LARGE and keeps no body.
HttpResponse WinHttpDownloadToMemory(const std::string& url, size_t max_bytes,
                                     std::optional<WinHttpTimeouts> timeouts = std::nullopt);

// The same GET with the body handed to `sink` as it arrives, whatever the
// status; false from the sink stops reading. `error_code` is the request's.
HttpResponse WinHttpDownloadToSink(const std::string& url, WinHttpSession::BodySink sink,
                                   WinHttpSession::ProgressCallback progress = {},
                                   std::optional<WinHttpTimeouts> timeouts = std::nullopt);
