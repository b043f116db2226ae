#include "foundation/http/winhttp_client.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "foundation/http/cgi_monitor.h"
#include "foundation/text_encoding.h"

namespace {

struct FileClose {
  void operator()(FILE* file) const { fclose(file); }
};

int32_t StatusNumber(const std::wstring& text) {
  const std::string narrow = WideToUtf8(text);
  int32_t status = 0;
  std::from_chars(narrow.data(), narrow.data() + narrow.size(), status);
  return status;
}

// Opens the target file on the first bytes, so an empty body writes nothing.
class FileWriter {
 public:
  explicit FileWriter(const std::wstring& path) : path_(path) {}

  bool Write(const char* data, size_t size) {
    if (!file_) {
      file_.reset(_wfopen(path_.c_str(), L"wb"));
      if (!file_) {
        error_ = errno;
        return false;
      }
    }
    if (fwrite(data, 1, size, file_.get()) != size) {
      error_ = errno != 0 ? errno : EIO;
      return false;
    }
    return true;
  }

  // The C runtime error of opening, writing or closing the file; 0 if none.
  int Close() {
    if (file_ && fclose(file_.release()) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    return error_;
  }

 private:
  const std::wstring& path_;
  std::unique_ptr<FILE, FileClose> file_;
  int error_ = 0;
};

// The GET of a download with the body handed to `sink`; `close_sink` (when
// given) ends the sink and gives its error, which comes before the request's.
HttpResponse GetIntoSink(const std::wstring& url, WinHttpSession::BodySink sink,
                         WinHttpSession::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts,
                         const std::function<int()>& close_sink) {
  CgiMonitor monitor(WideToUtf8(url));
  WinHttpSession session(url, std::move(progress));
  if (timeouts) session.timeouts = *timeouts;
  session.body_sink = std::move(sink);
  session.Request(true, L"GET");

  HttpResponse response;
  response.header = WideToUtf8(session.raw_headers);
  response.http_code = StatusNumber(session.GetStatusCode());
  const int sink_error = close_sink ? close_sink() : 0;
  response.error_code = sink_error != 0 ? sink_error : static_cast<int32_t>(session.last_error);
  monitor.Report(response);
  return response;
}

}  // namespace

HttpResponse WinHttpPost(const std::string& url, const std::string& body, const std::string& content_type,
                         std::string_view business_id, std::optional<WinHttpTimeouts> timeouts) {
  CgiMonitor monitor(url, body);
  WinHttpSession session(Utf8ToWide(url), nullptr);
  if (timeouts) session.timeouts = *timeouts;
  session.post_data = body;
  session.post_size = static_cast<DWORD>(body.size());
  session.extra_headers = L"Content-Type: " + Utf8ToWide(content_type) + L"\r\n" +
                          Utf8ToWide(http_constants::kBusinessIdHeader) + L": " + Utf8ToWide(business_id) + L"\r\n";
  session.Request(false, L"POST");

  HttpResponse response;
  response.http_code = StatusNumber(session.GetStatusCode());
  response.body = WideToUtf8(session.response_text);
  response.header = WideToUtf8(session.raw_headers);
  response.error_code = static_cast<int32_t>(session.last_error);
  monitor.Report(response);
  return response;
}

HttpResponse WinHttpDownload(const std::string& url, const std::wstring& path,
                             WinHttpSession::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts) {
  return WinHttpDownloadW(Utf8ToWide(url), path, std::move(progress), timeouts);
}

HttpResponse WinHttpDownloadW(const std::wstring& url, const std::wstring& path,
                              WinHttpSession::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts) {
  FileWriter writer(path);
  return GetIntoSink(
      url, [&writer](const char* data, size_t size) { return writer.Write(data, size); }, std::move(progress), timeouts,
      [&writer] { return writer.Close(); });
}

HttpResponse WinHttpDownloadToMemory(const std::string& url, size_t max_bytes,
                                     std::optional<WinHttpTimeouts> timeouts) {
  std::string body;
  bool too_large = false;
  HttpResponse response = GetIntoSink(
      Utf8ToWide(url),
      [&](const char* data, size_t size) {
        if (size > max_bytes - body.size()) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      },
      nullptr, timeouts, [&too_large] { return too_large ? static_cast<int>(ERROR_FILE_TOO_LARGE) : 0; });
  if (response.error_code == 0) response.body = std::move(body);
  return response;
}

HttpResponse WinHttpDownloadToSink(const std::string& url, WinHttpSession::BodySink sink,
                                   WinHttpSession::ProgressCallback progress, std::optional<WinHttpTimeouts> timeouts) {
  return GetIntoSink(Utf8ToWide(url), std::move(sink), std::move(progress), timeouts, nullptr);
}
