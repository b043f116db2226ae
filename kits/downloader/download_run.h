// One download of the segmented downloader, from start to result: asks the
// server for the file's size and range support, then either fetches the
// remaining slices over several connections (resuming from the index beside
// the partial file) or streams one plain GET, and reports progress and speed
// on timer threads until every thread has ended and the result is set. When
// asked, it digests the file while the bytes arrive and hands the finished
// file, still under its partial name, to its caller, who places it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kits/downloader/download_result.h"
#include "kits/downloader/finished_download.h"
#include "kits/downloader/http_transfer.h"
#include "kits/downloader/partial_file.h"
#include "kits/downloader/prefix_digest.h"
#include "kits/downloader/resume_index.h"

namespace downloader {

struct DownloadCallbacks {
  std::function<void(int result)> on_result;
  std::function<void(int64_t total, int64_t downloaded)> on_progress;
  std::function<void(int64_t bytes)> on_speed;
};

class DownloadRun {
 public:
  // With `digest`, a download that ends well leaves a FinishedDownload and
  // does not move the file into place.
  // The files are `name` and its partial and index names in `folder`, which
  // the caller holds while the run and its finished file live.
  DownloadRun(std::string url, const FolderView& folder, std::wstring name, int connections, bool digest,
              DownloadCallbacks callbacks);
  ~DownloadRun();  // stops and waits
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;

  // Starts the control thread; the result follows on `result()`.
  void Begin();
  std::shared_future<int> result() const { return result_; }
  bool finished() const;
  // Waits for the control thread to end (the result is set just before).
  void Join();

  // Requests only: none of them waits, so callbacks may call them.
  void Stop();
  void Pause();
  void Resume();
  DownloadState state() const { return static_cast<DownloadState>(state_.load()); }

  // The finished file, once: set before the result when the download ended
  // well and was digested.
  std::optional<FinishedDownload> TakeFinished();

 private:
  struct Slice {
    uint64_t begin = 0;
    uint64_t end = 0;
    std::atomic<uint64_t> done{0};
    bool taken = false;  // under control_mutex_
    uint64_t length() const { return end - begin; }
  };
  class BufferedSink;
  class RangeSink;
  class StreamSink;
  class SliceControl;
  class StreamControl;

  void Main();
  DownloadResult Execute();
  DownloadResult FetchSlices(const ResponseHead& head, std::optional<ResumeIndex> saved);
  // Runs the request again after each pause that cut it short.
  TransferOutcome GetThroughPauses(HttpTransfer& transfer, std::optional<ByteRange> range, StreamSink& sink);
  DownloadResult FinishStream(StreamSink& sink, const TransferOutcome& outcome);
  // Digests what is left of the `size` bytes and hands the file over (with
  // the digest on) or moves it into place (without).
  DownloadResult Finish(uint64_t size);
  // Creates the partial file anew; false (logged) when it cannot be held.
  bool HoldPartialFile();
  // Logs why the partial file could not be created or opened.
  void LogHoldFailure(bool create) const;
  // Starts digesting from the file's first byte when asked to digest.
  void StartDigest();
  void WakeDigest();
  void StopDigest();
  // Bytes written from the start of the file without a gap.
  uint64_t WrittenPrefix() const;
  DownloadResult Failed(const TransferOutcome& outcome);
  void Worker(HttpTransfer* transfer);
  Slice* TakeSlice();
  void SaveIndex();
  // Returns false when a stop came instead of a resume.
  bool WaitWhilePaused();
  void Fail(DownloadResult result, const std::string& detail);
  void WakeTransfers();
  void Register(HttpTransfer* transfer);
  void Unregister(HttpTransfer* transfer);
  void ReportProgress();
  void TickerLoop(std::chrono::milliseconds interval, const std::function<void()>& tick);
  // False when a timer got no thread (logged); those started run until
  // StopTickers.
  bool StartTickers();
  void StopTickers();

  const std::string url_;
  const FolderView folder_;
  const std::wstring name_;
  const std::wstring partial_name_;
  const std::wstring index_name_;
  const std::filesystem::path target_;  // for messages
  const int connections_;
  const bool digest_;
  const DownloadCallbacks callbacks_;

  std::promise<int> promise_;
  std::shared_future<int> result_;
  std::thread control_thread_;

  std::atomic<int> state_{kStateStopped};
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> failure_{kDownloadOk};

  // Pause, worker ends and the index timer wait on this.
  std::mutex control_mutex_;
  std::condition_variable control_cv_;
  int active_workers_ = 0;

  // Connections that stop, pause, resume and failures wake.
  std::mutex transfers_mutex_;
  std::vector<HttpTransfer*> live_transfers_;

  // The one handle to the partial file: the control thread opens it, every
  // connection writes through it and the digest reads through it.
  PartialFile file_;
  // After file_: it reads through it. Set while no connection runs.
  std::unique_ptr<PrefixDigest> digest_run_;
  std::atomic<uint64_t> streamed_{0};  // bytes of a plain answer written
  std::mutex finished_mutex_;
  std::optional<FinishedDownload> finished_;
  ResumeIndex index_;  // url, size and validators of a ranged download
  std::vector<std::unique_ptr<Slice>> slices_;
  bool index_write_failed_ = false;  // logged once

  std::atomic<int64_t> total_{0};       // 0 while unknown
  std::atomic<int64_t> downloaded_{0};  // bytes for the partial file, written or still gathered
  std::atomic<int64_t> received_{0};    // bytes off the network, for the speed

  std::mutex ticker_mutex_;
  std::condition_variable ticker_cv_;
  bool tickers_done_ = false;
  std::vector<std::thread> tickers_;
};

}  // namespace downloader
