// The installer's blocking HTTP operations over libcurl: a JSON POST with the
// product's fixed headers, a POST with the caller's headers, a download
// streamed into a file or kept in memory, and a multipart upload of one file.
// Each uses a fresh handle, verifies the server's certificate, never waits
// without end (see CurlLimits), never throws or logs, and reports the request
// through the request monitoring. Callers log, retry or fall back to the
// WinHTTP client.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/http/http_constants.h"
#include "foundation/http/http_response.h"

struct curl_slist;

// Bounds of one libcurl exchange. Every exchange is bounded: a value of 0
// takes the process's default (DefaultHttpWaitLimits); callers give their own
// where their answer is large or their wait must be shorter.
struct CurlLimits {
  // For the connection: name resolution, TCP and TLS.
  long connect_timeout_ms = 0;
  // Once connected, the exchange ends (CURLE_OPERATION_TIMEDOUT) when nothing
  // was sent or received for this long; a slow answer that keeps moving
  // goes on.
  long stall_timeout_ms = 0;
  // The whole exchange, for small answers that must come at once; 0: none.
  long total_timeout_ms = 0;
  // Only https, also for every redirect: for what is run without another check.
  bool https_only = false;
};

// Initialises libcurl for the process and removes "http_proxy" and
// "https_proxy" from its environment (and so from every child's). Runs by
// static initialisation before the entry function; never cleaned up, so threads
// that outlive the entry function keep a working libcurl.
void InitHttpGlobals();

// POST with the headers "Content-Length: <bytes>" and
// "Ziv-Access-Businessid: <business_id>", and without Content-Type.
HttpResponse CurlPostJson(const std::string& url, const std::string& body,
                          std::string_view business_id = http_constants::kDefaultBusinessId,
                          const CurlLimits& limits = {});

// POST of `body` with `headers` (owned by the caller); redirects are followed.
HttpResponse CurlPost(const std::string& url, curl_slist* headers, const std::string& body,
                      const CurlLimits& limits = {});

// GET whose body is written to `path` (truncated first) as it arrives.
// Redirects are followed; an answer that is still a redirect is a failure
// (error CURLE_HTTP_RETURNED_ERROR) and its page is not written. When the file
// cannot be opened, `error_code` is the C runtime error and nothing is sent
// or reported. The file keeps what was written, also after a failure.
HttpResponse CurlDownload(const std::string& url, const std::wstring& path, const CurlLimits& limits = {});

// The same GET with the body kept in the response's `body`, at most
// `max_bytes` of it, for small answers that must not pass through a file.
// A larger answer, by its Content-Length or by what arrives, ends the
// exchange with CURLE_FILESIZE_EXCEEDED and keeps no body; so does an answer
// that is still a redirect, with CURLE_HTTP_RETURNED_ERROR.
HttpResponse CurlDownloadToMemory(const std::string& url, size_t max_bytes, const CurlLimits& limits = {});

// Multipart POST of the file's content as the part "file" (file name
// "data"), after the parts "cache-control:" = "no-cache" and
// "content-type:" = "multipart/form-data". The file is streamed as it is
// sent, opened for reading and shared for reading only; a file that cannot
// be opened, a folder or a link sends nothing and gives CURLE_READ_ERROR.
// The answer's body is discarded.
HttpResponse CurlUploadFile(const std::string& url, const std::wstring& path, const CurlLimits& limits = {});

// libcurl callbacks that append to the HttpResponse given as their user data.
size_t CurlWriteBody(char* data, size_t size, size_t count, void* response);
size_t CurlWriteHeader(char* data, size_t size, size_t count, void* response);
