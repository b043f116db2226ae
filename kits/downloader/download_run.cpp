#include "kits/downloader/download_run.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/text_encoding.h"
#include "foundation/thread_start.h"
#include "foundation/places/usual_path_form.h"
#include "kits/downloader/download_constants.h"

namespace downloader {
namespace {

std::wstring WithSuffix(std::wstring name, std::wstring_view suffix) {
  name += suffix;
  return name;
}

// Whether a saved index still describes the file the server has now.
bool SameFile(const ResumeIndex& saved, uint64_t size, const ResponseHead& head) {
  if (saved.size != size) return false;
  if (!saved.etag.empty() && !head.etag.empty()) return saved.etag == head.etag;
  if (!saved.last_modified.empty() && !head.last_modified.empty()) {
    return saved.last_modified == head.last_modified;
  }
  return true;
}

}  // namespace

// libcurl hands the body over in pieces of at most 16 KiB; writing each one
// would cost a system call apiece (dearly under Wine), so the pieces are
// gathered and written in blocks. Progress counts bytes as they arrive (a
// small or slow file may not fill one block for long); a slice counts them
// only once written, so the resume index never claims bytes the file lacks.
class DownloadRun::BufferedSink : public BodySink {
 public:
  // Writes what is gathered; called after every request, also a failed one
  // (the bytes that did arrive are good).
  DownloadResult Flush() {
    if (used_ == 0) return kDownloadOk;
    if (!file_.WriteAt(next_write_, buffer_.data(), used_)) {
      Log("writing the partial file failed, error {}", GetLastError());
      return kDownloadFileError;
    }
    next_write_ += used_;
    used_ = 0;
    OnWritten(next_write_);
    run_.WakeDigest();
    return kDownloadOk;
  }

 protected:
  BufferedSink(DownloadRun& run, PartialFile& file, std::vector<char>& buffer)
      : run_(run), file_(file), buffer_(buffer) {
    buffer_.resize(kWriteBlockSize);
  }
  void WriteFrom(uint64_t offset) {
    next_write_ = offset;
    used_ = 0;
  }
  // One past the last byte received.
  uint64_t received_end() const { return next_write_ + used_; }
  DownloadResult Append(const char* data, size_t size) {
    run_.received_ += static_cast<int64_t>(size);
    run_.downloaded_ += static_cast<int64_t>(size);
    while (size > 0) {
      const size_t piece = std::min(size, buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, data, piece);
      used_ += piece;
      data += piece;
      size -= piece;
      if (used_ == buffer_.size()) {
        const DownloadResult written = Flush();
        if (written != kDownloadOk) return written;
      }
    }
    return kDownloadOk;
  }
  // `end` is one past the last byte now in the file.
  virtual void OnWritten(uint64_t end) {}

  DownloadRun& run_;

 private:
  PartialFile& file_;
  std::vector<char>& buffer_;
  size_t used_ = 0;
  uint64_t next_write_ = 0;
};

// Receives one range of one slice into the partial file.
class DownloadRun::RangeSink : public BufferedSink {
 public:
  RangeSink(DownloadRun& run, Slice& slice, PartialFile& file, std::vector<char>& buffer)
      : BufferedSink(run, file, buffer), slice_(slice) {}

  DownloadResult OnHead(const ResponseHead& head) override {
    if (head.status != 206) {
      Log("range answer refused: status {}", head.status);
      return head.status == 200 ? kDownloadBadResponse : ResultForStatus(head.status);
    }
    const uint64_t first = slice_.begin + slice_.done.load();
    const bool fits = head.content_range && head.content_range->first == first &&
                      head.content_range->last < slice_.end && head.full_size == run_.index_.size;
    const bool same_file = run_.index_.etag.empty() || head.etag.empty() || head.etag == run_.index_.etag;
    if (!fits || !same_file) {
      Log("range answer refused: does not match the request or the file changed");
      return kDownloadBadResponse;
    }
    WriteFrom(first);
    limit_ = head.content_range->last + 1;
    return kDownloadOk;
  }

  DownloadResult OnData(const char* data, size_t size) override {
    if (received_end() + size > limit_) return kDownloadBadResponse;
    return Append(data, size);
  }

 private:
  // Counted only once written: the index never claims bytes the file lacks.
  void OnWritten(uint64_t end) override { slice_.done.store(end - slice_.begin); }

  Slice& slice_;
  uint64_t limit_ = 0;
};

// The first request of a download and the plain GET. The first request asks
// for one byte at `probe_offset`: a 206 tells the size and that ranges work;
// a 200 means the server ignores ranges, and that answer becomes the download.
class DownloadRun::StreamSink : public BufferedSink {
 public:
  enum class Kind { kNone, kRanged, kNeedsPlainGet, kStreaming };

  StreamSink(DownloadRun& run, std::optional<uint64_t> probe_offset, std::vector<char>& buffer)
      : BufferedSink(run, run.file_, buffer), probe_offset_(probe_offset) {}

  void Reset() {
    kind_ = Kind::kNone;
    head_ = {};
    WriteFrom(0);
  }
  Kind kind() const { return kind_; }
  bool streaming() const { return kind_ == Kind::kStreaming; }
  const ResponseHead& head() const { return head_; }

  DownloadResult OnHead(const ResponseHead& head) override {
    head_ = head;
    if (probe_offset_ && head.status == 206) {
      if (!head.content_range || head.content_range->first != *probe_offset_) return kDownloadBadResponse;
      kind_ = head.full_size && *head.full_size > 0 ? Kind::kRanged : Kind::kNeedsPlainGet;
      return kDownloadOk;
    }
    if (probe_offset_ && head.status == 416) {  // nothing at that offset: the file is empty or shrank
      kind_ = Kind::kNeedsPlainGet;
      return kDownloadOk;
    }
    if (head.status != 200) {
      Log("answer refused: status {}", head.status);
      return head.status == 206 ? kDownloadBadResponse : ResultForStatus(head.status);
    }
    run_.StopDigest();
    if (!run_.HoldPartialFile()) return kDownloadFileError;
    // A plain answer cannot be resumed: an index left from earlier is void.
    RemoveFolderEntry(run_.folder_, run_.index_name_);
    run_.streamed_ = 0;
    run_.StartDigest();
    run_.total_ = std::max<int64_t>(head.content_length, 0);
    run_.downloaded_ = 0;
    kind_ = Kind::kStreaming;
    WriteFrom(0);
    return kDownloadOk;
  }

  DownloadResult OnData(const char* data, size_t size) override {
    if (kind_ != Kind::kStreaming) return kDownloadOk;  // the probe byte, or an error page
    return Append(data, size);
  }

 private:
  void OnWritten(uint64_t end) override {
    if (kind_ == Kind::kStreaming) run_.streamed_ = end;
  }

  const std::optional<uint64_t> probe_offset_;
  Kind kind_ = Kind::kNone;
  ResponseHead head_;
};

// A slice request gives way to a pause (the slice resumes from where it got
// with a fresh request, which also unsticks a stalled connection).
class DownloadRun::SliceControl : public TransferControl {
 public:
  explicit SliceControl(DownloadRun& run) : run_(run) {}
  bool ShouldAbort() override {
    return run_.stop_requested_ || run_.paused_ || run_.failure_.load() != kDownloadOk;
  }
  bool ShouldHold() override { return false; }

 private:
  DownloadRun& run_;
};

// A plain stream cannot be resumed, so a pause only stops reading it.
class DownloadRun::StreamControl : public TransferControl {
 public:
  StreamControl(DownloadRun& run, const StreamSink& sink) : run_(run), sink_(sink) {}
  bool ShouldAbort() override { return run_.stop_requested_ || (run_.paused_ && !sink_.streaming()); }
  bool ShouldHold() override { return run_.paused_ && sink_.streaming(); }

 private:
  DownloadRun& run_;
  const StreamSink& sink_;
};

DownloadRun::DownloadRun(std::string url, const FolderView& folder, std::wstring name, int connections, bool digest,
                         DownloadCallbacks callbacks)
    : url_(std::move(url)),
      folder_(folder),
      name_(std::move(name)),
      partial_name_(WithSuffix(name_, kPartialSuffix)),
      index_name_(WithSuffix(partial_name_, kIndexSuffix)),
      target_(UsualPathForm(folder_.path) + L"\\" + name_),
      connections_(connections),
      digest_(digest),
      callbacks_(std::move(callbacks)),
      result_(promise_.get_future().share()) {}

DownloadRun::~DownloadRun() {
  Stop();
  Join();
}

void DownloadRun::Begin() {
  state_ = kStateDownloading;
  if (std::optional<std::thread> control = TryStartThread("download control", [this] { Main(); })) {
    control_thread_ = std::move(*control);
    return;
  }
  // Nothing runs: the result comes at once, on this thread.
  state_ = kStateStopped;
  if (callbacks_.on_result) callbacks_.on_result(kDownloadSetupError);
  promise_.set_value(kDownloadSetupError);
}

bool DownloadRun::finished() const {
  return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void DownloadRun::Join() {
  if (control_thread_.joinable() && control_thread_.get_id() != std::this_thread::get_id()) {
    control_thread_.join();
  }
}

void DownloadRun::Stop() {
  {
    std::lock_guard lock(control_mutex_);
    stop_requested_ = true;
  }
  control_cv_.notify_all();
  WakeTransfers();
}

void DownloadRun::Pause() {
  {
    std::lock_guard lock(control_mutex_);
    if (state_ != kStateDownloading) return;
    paused_ = true;
    state_ = kStatePaused;
  }
  WakeTransfers();
}

void DownloadRun::Resume() {
  {
    std::lock_guard lock(control_mutex_);
    if (state_ != kStatePaused) return;
    paused_ = false;
    state_ = kStateDownloading;
  }
  control_cv_.notify_all();
  WakeTransfers();
}

void DownloadRun::Main() {
  const DownloadResult result = StartTickers() ? Execute() : kDownloadSetupError;
  StopDigest();
  file_.Close();  // a finished file handed on has a handle of its own
  StopTickers();
  if (result == kDownloadOk) {
    if (total_ == 0) total_ = downloaded_.load();  // a plain answer that gave no length
    ReportProgress();
  }
  {
    std::lock_guard lock(control_mutex_);
    state_ = kStateStopped;
    paused_ = false;
  }
  if (callbacks_.on_result) callbacks_.on_result(result);
  promise_.set_value(result);
}

DownloadResult DownloadRun::Execute() {
  if (url_.empty() || name_.empty()) return kDownloadBadArguments;

  std::optional<ResumeIndex> saved = ReadResumeIndex(folder_, index_name_);
  if (saved && saved->url != url_) saved.reset();

  HttpTransfer transfer;
  if (!transfer.ready()) return kDownloadSetupError;
  Register(&transfer);
  struct Unregistration {
    DownloadRun& run;
    HttpTransfer& transfer;
    ~Unregistration() { run.Unregister(&transfer); }
  } unregistration{*this, transfer};

  // Ask for the first byte still missing, so a resumed download fetches
  // nothing it has (the last byte when the index says all is there).
  const uint64_t offset = saved ? std::min(FirstMissingByte(*saved), saved->size - 1) : 0;
  std::vector<char> buffer;
  StreamSink probe(*this, offset, buffer);
  TransferOutcome outcome = GetThroughPauses(transfer, ByteRange{offset, offset}, probe);
  if (probe.streaming()) return FinishStream(probe, outcome);
  if (outcome.end == TransferEnd::kInterrupted) return kDownloadStopped;
  if (outcome.end == TransferEnd::kFailed) return Failed(outcome);
  if (probe.kind() == StreamSink::Kind::kRanged) return FetchSlices(probe.head(), std::move(saved));

  Log("no usable length or range support: one plain request");
  StreamSink plain(*this, std::nullopt, buffer);
  outcome = GetThroughPauses(transfer, std::nullopt, plain);
  if (plain.streaming()) return FinishStream(plain, outcome);
  if (outcome.end == TransferEnd::kInterrupted) return kDownloadStopped;
  if (outcome.end == TransferEnd::kFailed) return Failed(outcome);
  return kDownloadBadResponse;
}

TransferOutcome DownloadRun::GetThroughPauses(HttpTransfer& transfer, std::optional<ByteRange> range,
                                              StreamSink& sink) {
  for (;;) {
    sink.Reset();
    StreamControl control(*this, sink);
    TransferOutcome outcome = transfer.Get(url_, range, sink, control);
    if (outcome.end != TransferEnd::kInterrupted || sink.streaming()) return outcome;
    if (!WaitWhilePaused()) return outcome;  // stopped
  }
}

DownloadResult DownloadRun::FinishStream(StreamSink& sink, const TransferOutcome& outcome) {
  const int64_t expected = sink.head().content_length;
  const DownloadResult flushed = sink.Flush();
  if (flushed != kDownloadOk) {
    StopDigest();
    file_.Discard();
    return Failed({TransferEnd::kFailed, flushed, "write failed"});
  }
  if (outcome.end == TransferEnd::kComplete && (expected < 0 || downloaded_ == expected)) {
    return Finish(static_cast<uint64_t>(downloaded_.load()));
  }
  // A plain answer cannot be resumed: what arrived is of no further use.
  StopDigest();
  file_.Discard();
  if (outcome.end == TransferEnd::kInterrupted) return kDownloadStopped;
  if (outcome.end == TransferEnd::kComplete) {
    return Failed({TransferEnd::kFailed, kDownloadBadResponse, "body shorter than its length"});
  }
  return Failed(outcome);
}

DownloadResult DownloadRun::Failed(const TransferOutcome& outcome) {
  Fail(outcome.failure, outcome.detail);
  return outcome.failure;
}

DownloadResult DownloadRun::FetchSlices(const ResponseHead& head, std::optional<ResumeIndex> saved) {
  const uint64_t size = *head.full_size;
  bool resume = saved && SameFile(*saved, size, head);
  if (resume && !file_.Open(folder_, partial_name_)) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      LogHoldFailure(false);
      return kDownloadFileError;
    }
    resume = false;  // missing, or not a file of the kit's own: made anew
  }
  // The partial file must still hold every byte the index counts.
  if (resume) resume = file_.Length() >= WrittenExtent(*saved);
  if (!resume && !HoldPartialFile()) return kDownloadFileError;
  if (resume) {
    index_ = std::move(*saved);
    Log("resuming at {} of {} bytes", DoneBytes(index_), size);
  } else {
    index_ = ResumeIndex{url_, size, head.etag, head.last_modified, CutIntoSlices(size, connections_)};
  }
  size_t pending = 0;
  for (const SliceRecord& record : index_.slices) {
    auto slice = std::make_unique<Slice>();
    slice->begin = record.begin;
    slice->end = record.end;
    slice->done = record.done;
    if (!record.complete()) ++pending;
    slices_.push_back(std::move(slice));
  }
  total_ = static_cast<int64_t>(size);
  downloaded_ = static_cast<int64_t>(DoneBytes(index_));
  SaveIndex();
  // Bytes an earlier run wrote are read back under this run's handle too.
  StartDigest();

  const size_t worker_count = std::min<size_t>(pending, static_cast<size_t>(connections_));
  std::vector<std::unique_ptr<HttpTransfer>> transfers;
  for (size_t i = 0; i < worker_count; ++i) {
    transfers.push_back(std::make_unique<HttpTransfer>());
    if (!transfers.back()->ready()) return kDownloadSetupError;
  }
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(control_mutex_);
    active_workers_ = static_cast<int>(worker_count);
  }
  for (size_t i = 0; i < transfers.size(); ++i) {
    HttpTransfer* transfer = transfers[i].get();
    Register(transfer);
    std::optional<std::thread> worker = TryStartThread("download worker", [this, transfer] { Worker(transfer); });
    if (!worker) {
      // Its slices would never come: the download fails, and the workers
      // already running stop.
      {
        std::lock_guard lock(control_mutex_);
        active_workers_ -= static_cast<int>(transfers.size() - i);
      }
      Fail(kDownloadSetupError, "a connection got no thread");
      break;
    }
    workers.push_back(std::move(*worker));
  }
  {
    std::unique_lock lock(control_mutex_);
    while (active_workers_ > 0) {
      control_cv_.wait_for(lock, kIndexSaveInterval, [this] { return active_workers_ == 0; });
      lock.unlock();
      SaveIndex();
      lock.lock();
    }
  }
  for (std::thread& worker : workers) worker.join();
  for (auto& transfer : transfers) Unregister(transfer.get());
  SaveIndex();

  const bool complete = std::all_of(slices_.begin(), slices_.end(),
                                    [](const auto& slice) { return slice->done.load() == slice->length(); });
  if (complete) return Finish(size);
  StopDigest();
  file_.Close();
  if (failure_ != kDownloadOk) return static_cast<DownloadResult>(failure_.load());
  return kDownloadStopped;
}

DownloadResult DownloadRun::Finish(uint64_t size) {
  std::optional<std::string> md5;
  if (digest_run_) md5 = digest_run_->Finish(size, [this] { return stop_requested_.load(); });
  StopDigest();
  if (stop_requested_) {
    // A stop during the digest of the rest (all of it, for a resumed download
    // whose bytes an earlier run wrote) ends the download now; its index
    // stays, so a later run finishes it.
    file_.Close();
    return kDownloadStopped;
  }
  // A partial file left longer by someone else keeps no unchecked tail.
  if (file_.Length() != size && !file_.SetLength(size)) {
    Log("cutting the partial file to its size failed, error {}", GetLastError());
    file_.Close();
    return kDownloadFileError;
  }
  if (digest_) {
    // The caller compares the digest before the file takes the target's
    // name; until then it stays under its partial name with its index.
    FinishedDownload finished{file_.DuplicateForReading(), {}, target_, folder_, name_};
    if (!finished.file) {
      Log("keeping the finished file open failed, error {}", GetLastError());
      file_.Close();
      return kDownloadFileError;
    }
    // Without the digest thread the file is read now, through the same handle.
    finished.md5 = md5 ? std::move(*md5) : Md5OpenFile(finished.file.get());
    std::lock_guard lock(finished_mutex_);
    finished_ = std::move(finished);
    return kDownloadOk;
  }
  // Renamed while open: the file is never without this run's handle.
  if (!file_.MoveTo(folder_, name_)) {
    Log("moving the download into place failed, error {}", GetLastError());
    file_.Close();
    return kDownloadFileError;
  }
  RemoveFolderEntry(folder_, index_name_);
  file_.Close();
  return kDownloadOk;
}

bool DownloadRun::HoldPartialFile() {
  if (file_.Create(folder_, partial_name_)) return true;
  LogHoldFailure(true);
  return false;
}

void DownloadRun::LogHoldFailure(bool create) const {
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION) {
    Log("the partial file is open elsewhere, so this download cannot hold it alone: {}",
        WideToUtf8(target_.native() + std::wstring(kPartialSuffix)));
  } else {
    Log("{} the partial file failed, error {}", create ? "creating" : "opening", error);
  }
}

void DownloadRun::StartDigest() {
  StopDigest();
  if (!digest_) return;
  try {
    digest_run_ = std::make_unique<PrefixDigest>(file_, [this] { return WrittenPrefix(); });
  } catch (const std::exception& e) {
    // Without it the caller digests the finished file itself.
    Log("starting the digest thread failed, {}", e.what());
  }
}

void DownloadRun::WakeDigest() {
  if (digest_run_) digest_run_->Wake();
}

void DownloadRun::StopDigest() { digest_run_.reset(); }

uint64_t DownloadRun::WrittenPrefix() const {
  if (slices_.empty()) return streamed_.load();
  uint64_t end = 0;
  for (const auto& slice : slices_) {  // in file order
    end = slice->begin + slice->done.load();
    if (end < slice->end) break;
  }
  return end;
}

std::optional<FinishedDownload> DownloadRun::TakeFinished() {
  std::lock_guard lock(finished_mutex_);
  return std::exchange(finished_, std::nullopt);
}

void DownloadRun::Worker(HttpTransfer* transfer) {
  std::vector<char> buffer;
  bool quit = false;
  while (!quit) {
    Slice* slice = TakeSlice();
    if (slice == nullptr) break;
    while (slice->done.load() < slice->length()) {
      if (stop_requested_ || failure_.load() != kDownloadOk) {
        quit = true;
        break;
      }
      if (paused_) {
        if (!WaitWhilePaused()) {
          quit = true;
          break;
        }
        continue;
      }
      RangeSink sink(*this, *slice, file_, buffer);
      SliceControl control(*this);
      const ByteRange range{slice->begin + slice->done.load(), slice->end - 1};
      TransferOutcome outcome = transfer->Get(url_, range, sink, control);
      const DownloadResult flushed = sink.Flush();
      if (flushed != kDownloadOk) outcome = {TransferEnd::kFailed, flushed, "write failed"};
      if (outcome.end == TransferEnd::kFailed) {
        Fail(outcome.failure, outcome.detail);
        quit = true;
        break;
      }
      // Complete or interrupted: the loop goes on with whatever is missing.
    }
  }
  {
    std::lock_guard lock(control_mutex_);
    --active_workers_;
  }
  control_cv_.notify_all();
}

DownloadRun::Slice* DownloadRun::TakeSlice() {
  std::lock_guard lock(control_mutex_);
  for (auto& slice : slices_) {
    if (!slice->taken && slice->done.load() < slice->length()) {
      slice->taken = true;
      return slice.get();
    }
  }
  return nullptr;
}

void DownloadRun::SaveIndex() {
  if (slices_.empty()) return;
  for (size_t i = 0; i < slices_.size(); ++i) index_.slices[i].done = slices_[i]->done.load();
  if (!WriteResumeIndex(folder_, index_name_, index_) && !index_write_failed_) {
    index_write_failed_ = true;
    Log("writing the resume index failed, error {}", GetLastError());
  }
}

bool DownloadRun::WaitWhilePaused() {
  std::unique_lock lock(control_mutex_);
  control_cv_.wait(lock, [this] { return !paused_ || stop_requested_ || failure_.load() != kDownloadOk; });
  return !stop_requested_ && failure_.load() == kDownloadOk;
}

void DownloadRun::Fail(DownloadResult result, const std::string& detail) {
  {
    std::lock_guard lock(control_mutex_);
    int expected = kDownloadOk;
    if (failure_.compare_exchange_strong(expected, result)) {
      Log("download failed, result {}: {}", static_cast<int>(result), detail);
    }
  }
  control_cv_.notify_all();
  WakeTransfers();
}

void DownloadRun::WakeTransfers() {
  std::lock_guard lock(transfers_mutex_);
  for (HttpTransfer* transfer : live_transfers_) transfer->Wake();
}

void DownloadRun::Register(HttpTransfer* transfer) {
  std::lock_guard lock(transfers_mutex_);
  live_transfers_.push_back(transfer);
}

void DownloadRun::Unregister(HttpTransfer* transfer) {
  std::lock_guard lock(transfers_mutex_);
  std::erase(live_transfers_, transfer);
}

void DownloadRun::ReportProgress() {
  if (callbacks_.on_progress) callbacks_.on_progress(total_.load(), downloaded_.load());
}

void DownloadRun::TickerLoop(std::chrono::milliseconds interval, const std::function<void()>& tick) {
  auto next = std::chrono::steady_clock::now() + interval;
  std::unique_lock lock(ticker_mutex_);
  while (!ticker_cv_.wait_until(lock, next, [this] { return tickers_done_; })) {
    lock.unlock();
    tick();
    lock.lock();
    next += interval;
    const auto now = std::chrono::steady_clock::now();
    if (next <= now) next = now + interval;  // a slow callback skips ticks rather than bunching them
  }
}

bool DownloadRun::StartTickers() {
  const auto start = [this](std::string_view purpose, std::function<void()> body) {
    std::optional<std::thread> ticker = TryStartThread(purpose, std::move(body));
    if (ticker) tickers_.push_back(std::move(*ticker));
    return ticker.has_value();
  };
  if (callbacks_.on_progress &&
      !start("download progress timer", [this] { TickerLoop(kProgressInterval, [this] { ReportProgress(); }); })) {
    return false;
  }
  if (callbacks_.on_speed && !start("download speed timer", [this] {
        int64_t last = 0;
        TickerLoop(kSpeedInterval, [this, &last] {
          const int64_t now = received_.load();
          callbacks_.on_speed(now - last);
          last = now;
        });
      })) {
    return false;
  }
  return true;
}

void DownloadRun::StopTickers() {
  {
    std::lock_guard lock(ticker_mutex_);
    tickers_done_ = true;
  }
  ticker_cv_.notify_all();
  for (std::thread& ticker : tickers_) ticker.join();
  tickers_.clear();
}

}  // namespace downloader
