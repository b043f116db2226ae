#include "foundation/http/curl_http.h"

#include <curl/curl.h>

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "foundation/http/cgi_monitor.h"
#include "foundation/http/curl_peer_check.h"
#include "foundation/http/http_limits.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"

namespace {

struct CurlHandleFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// A header list that frees itself; a failed append leaves it as it was.
struct HeaderList {
  curl_slist* head = nullptr;
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(head); }
  bool Append(const std::string& line) {
    curl_slist* appended = curl_slist_append(head, line.c_str());
    if (!appended) return false;
    head = appended;
    return true;
  }
};
struct CurlMimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct FileClose {
  void operator()(FILE* file) const { fclose(file); }
};
using ScopedCurl = std::unique_ptr<CURL, CurlHandleFree>;
using ScopedCurlMime = std::unique_ptr<curl_mime, CurlMimeFree>;
using ScopedFile = std::unique_ptr<FILE, FileClose>;

// libcurl's process-wide state is made before the entry function and kept
// until the process ends: a transfer on a thread left running at exit must
// not lose its sockets to a global clean-up.
struct HttpGlobals {
  HttpGlobals() { InitHttpGlobals(); }
};
const HttpGlobals g_http_globals;

// Options every operation shares: the address, web protocols only (also for
// redirects), the certificate check and the header sink.
void SetCommonOptions(CURL* handle, const std::string& url, CurlPeerCheck& check, HttpResponse& response) {
  check.handle = handle;
  HookServerCertificateCheck(check);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, http_constants::kAllowedProtocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, http_constants::kAllowedProtocols);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, http_constants::kMaxRedirects);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, CurlWriteHeader);
}

// Ends an exchange whose connection stands but that has sent and received
// nothing for `limit`. libcurl calls the watch about once a second also
// while nothing moves; the clock starts again with every byte and once the
// connection is made (the connect limit bounds the time before).
struct StallWatch {
  CURL* handle = nullptr;
  std::chrono::milliseconds limit{};
  curl_off_t moved = -1;
  std::chrono::steady_clock::time_point last_progress;
  bool stalled = false;
};

int WatchForStall(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* watch = static_cast<StallWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  curl_off_t connected_after = 0;
  curl_easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &connected_after);
  if (connected_after == 0 || received + sent != watch->moved) {
    watch->moved = received + sent;
    watch->last_progress = now;
    return 0;
  }
  if (now - watch->last_progress < watch->limit) return 0;
  watch->stalled = true;
  return 1;
}

// What an exchange watches besides libcurl: the server's certificate and
// the progress. Must outlive the handle's transfer.
struct ExchangeChecks {
  CurlPeerCheck peer;
  StallWatch stall;
};

void SetLimits(CURL* handle, const CurlLimits& limits, StallWatch& stall) {
  const HttpWaitLimits defaults = DefaultHttpWaitLimits();
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   limits.connect_timeout_ms > 0 ? limits.connect_timeout_ms : static_cast<long>(defaults.connect_ms));
  if (limits.total_timeout_ms > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
  stall.handle = handle;
  stall.limit = std::chrono::milliseconds(limits.stall_timeout_ms > 0 ? limits.stall_timeout_ms : defaults.stall_ms);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, WatchForStall);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stall);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  if (limits.https_only) {
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
}

// Performs the transfer and fills both codes of the response.
void Perform(CURL* handle, const ExchangeChecks& checks, HttpResponse& response) {
  CURLcode result = curl_easy_perform(handle);
  // Report a rejected certificate as libcurl does when Schannel rejects it,
  // and a stall as libcurl reports its own time-outs.
  if (result == CURLE_ABORTED_BY_CALLBACK && checks.peer.rejected) result = CURLE_PEER_FAILED_VERIFICATION;
  if (result == CURLE_ABORTED_BY_CALLBACK && checks.stall.stalled) result = CURLE_OPERATION_TIMEDOUT;
  response.error_code = static_cast<int32_t>(result);
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.http_code = static_cast<int32_t>(status);
}

bool IsRedirect(long status) { return status >= 300 && status < 400; }

struct DownloadTarget {
  FILE* file = nullptr;
  CURL* handle = nullptr;
};

size_t WriteDownload(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<DownloadTarget*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(target->handle, CURLINFO_RESPONSE_CODE, &status);
  if (IsRedirect(status)) return bytes;  // a redirect's page is not the file
  return fwrite(data, 1, bytes, target->file);
}

// The body of a download into memory, bounded as it arrives.
struct MemoryTarget {
  HttpResponse* response = nullptr;
  CURL* handle = nullptr;
  size_t max_bytes = 0;
  bool too_large = false;
};

size_t WriteToMemory(char* data, size_t size, size_t count, void* user) {
  auto* target = static_cast<MemoryTarget*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(target->handle, CURLINFO_RESPONSE_CODE, &status);
  if (IsRedirect(status)) return bytes;
  if (bytes > target->max_bytes - target->response->body.size()) {
    target->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  target->response->body.append(data, bytes);
  return bytes;
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

// The file an upload streams from: opened for reading only, shared for
// reading only (no one changes it while it is sent), never through a link.
struct UploadSource {
  ScopedFileHandle file;
  curl_off_t size = 0;

  bool Open(const std::wstring& path) {
    file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      file.reset();
      return false;
    }
    size = static_cast<curl_off_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    return true;
  }
};

size_t ReadUploadSource(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  const size_t wanted = size * count;
  DWORD read = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wanted, 1u << 30));
  if (!ReadFile(source->file.get(), buffer, chunk, &read, nullptr)) return CURL_READFUNC_ABORT;
  return read;
}

// libcurl rewinds the part when it sends it again (after a redirect).
int SeekUploadSource(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<UploadSource*>(user);
  const DWORD method = origin == SEEK_CUR ? FILE_CURRENT : origin == SEEK_END ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return SetFilePointerEx(source->file.get(), distance, nullptr, method) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// A handle set up as every exchange is: the peer check, the limits and
// redirects followed. None when libcurl cannot make one, the failure then
// reported.
ScopedCurl OpenExchange(const std::string& url, const CurlLimits& limits, ExchangeChecks& checks,
                        HttpResponse& response, CgiMonitor& monitor) {
  ScopedCurl handle(curl_easy_init());
  if (!handle) {
    response.error_code = CURLE_FAILED_INIT;
    monitor.Report(response);
    return handle;
  }
  SetCommonOptions(handle.get(), url, checks.peer, response);
  SetLimits(handle.get(), limits, checks.stall);
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  return handle;
}

// A redirect that could not be followed brought nothing usable.
void RefuseUnfollowedRedirect(HttpResponse& response) {
  if (response.error_code == CURLE_OK && IsRedirect(response.http_code)) {
    response.error_code = CURLE_HTTP_RETURNED_ERROR;
  }
}

}  // namespace

void InitHttpGlobals() {
  curl_global_init(CURL_GLOBAL_ALL);
  // Proxies come only from libcurl's own environment lookup; the installer
  // and the programs it starts run without these two (names are compared
  // without regard to case, so the upper-case spellings go as well).
  for (const wchar_t* name : {L"http_proxy", L"https_proxy"}) {
    _wputenv((std::wstring(name) + L"=").c_str());
    SetEnvironmentVariableW(name, nullptr);
  }
}

size_t CurlWriteBody(char* data, size_t size, size_t count, void* response) {
  static_cast<HttpResponse*>(response)->body.append(data, size * count);
  return size * count;
}

size_t CurlWriteHeader(char* data, size_t size, size_t count, void* response) {
  static_cast<HttpResponse*>(response)->header.append(data, size * count);
  return size * count;
}

HttpResponse CurlPostJson(const std::string& url, const std::string& body, std::string_view business_id,
                          const CurlLimits& limits) {
  HeaderList headers;
  // A header without value makes libcurl send no Content-Type at all. The
  // "Content-Length: <bytes>" line comes from libcurl itself: as a header of
  // ours it would also go out with the GET that follows a redirect, which
  // then announces a body it does not carry and hangs the exchange.
  if (!headers.Append("Content-Type: ") ||
      !headers.Append(std::string(http_constants::kBusinessIdHeader) + ": " + std::string(business_id))) {
    CgiMonitor monitor(url, body);
    HttpResponse response;
    response.error_code = CURLE_OUT_OF_MEMORY;
    monitor.Report(response);
    return response;
  }
  return CurlPost(url, headers.head, body, limits);
}

HttpResponse CurlPost(const std::string& url, curl_slist* headers, const std::string& body,
                      const CurlLimits& limits) {
  CgiMonitor monitor(url, body);
  HttpResponse response;
  ExchangeChecks checks;
  ScopedCurl handle = OpenExchange(url, limits, checks, response, monitor);
  if (!handle) return response;
  CURL* curl = handle.get();
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWriteBody);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  Perform(curl, checks, response);
  handle.reset();
  monitor.Report(response);
  return response;
}

HttpResponse CurlDownload(const std::string& url, const std::wstring& path, const CurlLimits& limits) {
  CgiMonitor monitor(url);
  HttpResponse response;
  ScopedFile file(_wfopen(path.c_str(), L"wb"));
  if (!file) {
    response.error_code = errno;
    return response;
  }
  setvbuf(file.get(), nullptr, _IOFBF, http_constants::kDownloadFileBufferBytes);
  ExchangeChecks checks;
  ScopedCurl handle = OpenExchange(url, limits, checks, response, monitor);
  if (!handle) return response;
  CURL* curl = handle.get();
  DownloadTarget target{file.get(), curl};
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, http_constants::kCurlDownloadReadBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteDownload);
  Perform(curl, checks, response);
  // Data still buffered must reach the disk before the download counts.
  if (fclose(file.release()) != 0 && response.error_code == CURLE_OK) response.error_code = CURLE_WRITE_ERROR;
  handle.reset();
  RefuseUnfollowedRedirect(response);
  monitor.Report(response);
  return response;
}

HttpResponse CurlDownloadToMemory(const std::string& url, size_t max_bytes, const CurlLimits& limits) {
  CgiMonitor monitor(url);
  HttpResponse response;
  ExchangeChecks checks;
  ScopedCurl handle = OpenExchange(url, limits, checks, response, monitor);
  if (!handle) return response;
  CURL* curl = handle.get();
  MemoryTarget target{&response, curl, max_bytes};
  // An announced length above the bound is refused before any body arrives.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteToMemory);
  Perform(curl, checks, response);
  handle.reset();
  if (target.too_large) response.error_code = CURLE_FILESIZE_EXCEEDED;
  RefuseUnfollowedRedirect(response);
  if (response.error_code != CURLE_OK) response.body.clear();
  monitor.Report(response);
  return response;
}

HttpResponse CurlUploadFile(const std::string& url, const std::wstring& path, const CurlLimits& limits) {
  HttpResponse response;
  UploadSource source;
  if (!source.Open(path)) {
    response.error_code = CURLE_READ_ERROR;
    return response;
  }
  ExchangeChecks checks;
  ScopedCurl handle(curl_easy_init());
  ScopedCurlMime form(handle ? curl_mime_init(handle.get()) : nullptr);
  // The file's bytes are not kept in memory: a failure report names the file.
  CgiMonitor monitor(url, WideToUtf8(path));
  if (!handle || !form) {
    response.error_code = CURLE_FAILED_INIT;
    monitor.Report(response);
    return response;
  }
  CURL* curl = handle.get();
  // Form fields whose names end in a colon; they are not HTTP headers.
  curl_mimepart* part = curl_mime_addpart(form.get());
  curl_mime_name(part, "cache-control:");
  curl_mime_data(part, "no-cache", CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form.get());
  curl_mime_name(part, "content-type:");
  curl_mime_data(part, "multipart/form-data", CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form.get());
  curl_mime_name(part, "file");
  curl_mime_filename(part, "data");
  curl_mime_data_cb(part, source.size, ReadUploadSource, SeekUploadSource, nullptr, &source);

  SetCommonOptions(curl, url, checks.peer, response);
  SetLimits(curl, limits, checks.stall);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
  Perform(curl, checks, response);
  handle.reset();
  form.reset();
  monitor.Report(response);
  return response;
}
