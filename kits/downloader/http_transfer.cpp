/*
 * Runs GET requests on one libcurl easy handle, driven through a multi handle of its own so that
 * Wake can cut a waiting poll short from any thread. The write callback hands the final answer's
 * head to the sink once, then each body chunk; a refusal makes libcurl end the request. Get loops
 * over perform and poll, asking the control about abort and hold between rounds, then reads the
 * finished message and ranks the possible endings into one TransferOutcome.
 */
#include "kits/downloader/http_transfer.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <string_view>

#include "foundation/trim.h"
#include "kits/downloader/download_constants.h"

namespace downloader {
namespace {

std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, non-digits, overflow and trailing characters all give no value, so "12a" is
  // refused.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "bytes <first>-<last>/<size or *>"
void ParseContentRange(std::string_view text, ResponseHead& head) {
  text = TrimSpacesAndTabs(text);
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return;
  text.remove_prefix(kUnit.size());
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return;
  const std::string_view span = TrimSpacesAndTabs(text.substr(0, slash));
  head.full_size = ParseNumber(TrimSpacesAndTabs(text.substr(slash + 1)));
  const size_t dash = span.find('-');
  if (dash == std::string_view::npos) return;
  const auto first = ParseNumber(span.substr(0, dash));
  const auto last = ParseNumber(span.substr(dash + 1));
  // For example "bytes 100-199/1000" gives the range {100, 199} and the size 1000; a reversed span
  // such as "200-100" is dropped.
  if (first && last && *first <= *last) head.content_range = ByteRange{*first, *last};
}

std::string HeaderValue(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  // Index 0 with request -1 takes the first header of that name from the last request, the final
  // answer after redirects; a missing header gives an empty string.
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || header == nullptr) return {};
  return std::string(TrimSpacesAndTabs(header->value));
}

DownloadResult ResultForCurlCode(CURLcode code, long redirects) {
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return kDownloadRedirectError;
    case CURLE_UNSUPPORTED_PROTOCOL:
      // A refused protocol after a redirect means the server pointed elsewhere; without a redirect
      // the caller's own URL was at fault.
      return redirects > 0 ? kDownloadRedirectError : kDownloadBadArguments;
    case CURLE_URL_MALFORMAT:
      return kDownloadBadArguments;
    case CURLE_OUT_OF_MEMORY:
    case CURLE_FAILED_INIT:
      return kDownloadSetupError;
    default:
      return kDownloadNetworkError;
  }
}

void InitializeCurlOnce() {
  static std::once_flag once;
  // The global init runs once even when several connections are built on different threads at the
  // same moment.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

DownloadResult ResultForStatus(long status) {
  if (status >= 300 && status < 400) return kDownloadRedirectError;  // one that could not be followed
  return kDownloadHttpError;
}

HttpTransfer::HttpTransfer() {
  InitializeCurlOnce();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // With either handle missing no option is set, and Get answers kDownloadSetupError.
  if (!ready()) return;
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Only web addresses, also after a redirect: never a local file or another protocol.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // The archives are run elevated once downloaded, so the server must prove
  // who it is; Wine's TLS layer checks nothing by itself.
  peer_check_.handle = easy_;
  HookServerCertificateCheck(peer_check_);
}

HttpTransfer::~HttpTransfer() {
  if (easy_) curl_easy_cleanup(easy_);
  if (multi_) curl_multi_cleanup(multi_);
}

void HttpTransfer::Wake() {
  // Makes a blocking curl_multi_poll in Get return early, so the loop consults its control now
  // instead of after the poll timeout.
  if (multi_) curl_multi_wakeup(multi_);
}

ResponseHead HttpTransfer::ReadHead() const {
  ResponseHead head;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &head.status);
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    head.content_length = length;
  }
  const std::string range = HeaderValue(easy_, "Content-Range");
  if (!range.empty()) ParseContentRange(range, head);
  head.etag = HeaderValue(easy_, "ETag");
  head.last_modified = HeaderValue(easy_, "Last-Modified");
  return head;
}

bool HttpTransfer::DeliverHead() {
  // Each request offers the head once; later calls repeat the first verdict, so a refused head
  // refuses every later chunk as well.
  if (head_delivered_) return sink_result_ == kDownloadOk;
  head_delivered_ = true;
  sink_result_ = sink_->OnHead(ReadHead());
  return sink_result_ == kDownloadOk;
}

size_t HttpTransfer::OnWrite(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<HttpTransfer*>(self);
  const size_t bytes = size * count;
  // Returning fewer bytes than offered makes libcurl end the request with a write error, while
  // sink_result_ keeps the sink's reason.
  if (!transfer->DeliverHead()) return 0;
  transfer->sink_result_ = transfer->sink_->OnData(data, bytes);
  return transfer->sink_result_ == kDownloadOk ? bytes : 0;
}

TransferOutcome HttpTransfer::Get(const std::string& url, std::optional<ByteRange> range, BodySink& sink,
                                  TransferControl& control) {
  TransferOutcome outcome;
  if (!ready()) {
    outcome.failure = kDownloadSetupError;
    outcome.detail = "no libcurl handle";
    return outcome;
  }
  // The handle is reused, so the per-request state is reset here.
  sink_ = &sink;
  head_delivered_ = false;
  sink_result_ = kDownloadOk;
  peer_check_.rejected = false;
  curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
  const std::string range_text =
      range ? std::to_string(range->first) + "-" + std::to_string(range->last) : std::string();
  // A null range clears one left on the reused handle by an earlier request.
  curl_easy_setopt(easy_, CURLOPT_RANGE, range ? range_text.c_str() : nullptr);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    outcome.failure = kDownloadSetupError;
    outcome.detail = "curl_multi_add_handle failed";
    return outcome;
  }
  bool interrupted = false;
  bool held = false;
  CURLMcode multi_code = CURLM_OK;
  for (;;) {
    int running = 0;
    multi_code = curl_multi_perform(multi_, &running);
    if (multi_code != CURLM_OK || running == 0) break;
    if (control.ShouldAbort()) {
      interrupted = true;
      break;
    }
    const bool hold = control.ShouldHold();
    // The pause state changes only when the answer flips; continue performs again at once, so
    // libcurl acts on it before the next poll.
    if (hold != held) {
      curl_easy_pause(easy_, hold ? CURLPAUSE_RECV : CURLPAUSE_CONT);
      held = hold;
      continue;
    }
    multi_code = curl_multi_poll(multi_, nullptr, 0, kPollTimeoutMs, nullptr);
    if (multi_code != CURLM_OK) break;
  }

  CURLcode code = CURLE_OK;
  bool done = false;
  int queued = 0;
  // Every queued message is drained; only a done message for this handle counts, so an aborted
  // request leaves done false.
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      code = message->data.result;
      done = true;
    }
  }
  long redirects = 0;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
  // Taken off the multi handle so the next Get can add the easy handle again.
  curl_multi_remove_handle(multi_, easy_);
  sink_ = nullptr;

  if (multi_code != CURLM_OK) {
    outcome.failure = kDownloadSetupError;
    outcome.detail = curl_multi_strerror(multi_code);
  } else if (interrupted && !done) {
    outcome.end = TransferEnd::kInterrupted;
  } else if (sink_result_ != kDownloadOk) {
    outcome.failure = sink_result_;
    outcome.detail = "answer refused";
  } else if (code == CURLE_ABORTED_BY_CALLBACK && peer_check_.rejected) {
    outcome.failure = kDownloadNetworkError;
    outcome.detail = "server certificate refused";
  } else if (code != CURLE_OK) {
    outcome.failure = ResultForCurlCode(code, redirects);
    outcome.detail = curl_easy_strerror(code);
  } else {
    // An answer without a body reaches the sink only now.
    sink_ = &sink;
    // For an answer with a body the head was delivered already, and this only repeats that
    // verdict.
    const bool accepted = DeliverHead();
    sink_ = nullptr;
    if (accepted) {
      outcome.end = TransferEnd::kComplete;
    } else {
      outcome.failure = sink_result_;
      outcome.detail = "answer refused";
    }
  }
  return outcome;
}

}  // namespace downloader
