// The installer's downloader: fetches one file over HTTP(S) with several
// connections, each taking byte ranges in turn, keeps an index beside the
// partial file so a download that was stopped or killed continues where it
// got to, and falls back to one plain GET when the server ignores ranges or
// gives no length. One instance runs one download at a time. An https server
// must show a certificate the machine trusts for its host name.
//
// Callbacks run on the downloader's own threads: progress about every
// 500 ms, speed about every 1000 ms (on another thread), and the result once
// the download has ended, after every progress and speed call has returned.
// The future from `Start` becomes ready only after the result callback.
// Callbacks may call `Stop`, `Pause` and `Resume`, but not `Wait` or the
// destructor, which wait for those same threads.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/places/folder_entries.h"
#include "kits/downloader/download_result.h"
#include "kits/downloader/finished_download.h"

namespace downloader {

class DownloadRun;

class SegmentedDownloader {
 public:
  // The `DownloadResult` of the download.
  using ResultCallback = std::function<void(int result)>;
  // Size of the file (0 while the server has not told it, or when it never
  // does) and bytes received for it so far (the last of them may still wait
  // to be written).
  using ProgressCallback = std::function<void(int64_t total, int64_t downloaded)>;
  // Bytes received since the previous call: 0 when nothing arrived, also
  // while paused.
  using SpeedCallback = std::function<void(int64_t bytes)>;

  SegmentedDownloader();
  // Stops a running download and waits for it.
  ~SegmentedDownloader();
  SegmentedDownloader(const SegmentedDownloader&) = delete;
  SegmentedDownloader& operator=(const SegmentedDownloader&) = delete;

  // Connections for the next download, 1 to 100 (default 1). Other values
  // are refused and leave the setting as it was.
  bool SetThreadCount(int count);
  int GetThreadCount() const;

  // Whether the next downloads digest (MD5) the file while it arrives and
  // hand over the finished file through TakeFinishedDownload (default off).
  // With the digest on, a download that ends well leaves the file under its
  // partial name for the caller to compare and place (PlaceFinishedDownload);
  // without, the file is moved to the target. Either way the partial file is
  // held shared for reading only from its first byte on: a partial file that
  // another program has open for writing makes the download fail with
  // kDownloadFileError.
  void SetDigestWhileDownloading(bool digest);
  // The latest download's finished file and digest, once, when it ended well
  // with the digest on. Until taken (or the next Start) that download keeps
  // the file open shared for reading only; a file never placed is continued
  // (found complete) by the next download of the same url and target.
  std::optional<FinishedDownload> TakeFinishedDownload();

  // Downloads `url` to the file `name` (one plain name) of `folder`, which
  // the caller holds until the download has ended and its file was taken.
  // The target appears only when complete (with the digest on, once the
  // caller placed it); until then the data sits in "<name>.partial" with its
  // index "<name>.partial.index", which a later download of the same url to
  // the same target continues from. Every file is opened, renamed and
  // removed by its name relative to the folder, a link at any of the names
  // being refused, and both are read as anything others may have written
  // there. While another download runs the result is kDownloadBusy at once,
  // the result callback being called on this thread.
  std::shared_future<int> Start(const std::string& url, const FolderView& folder, const std::wstring& name,
                                ResultCallback on_result, ProgressCallback on_progress, SpeedCallback on_speed);

  // Ends the running download with kDownloadStopped (its index kept for a
  // later resume). Returns at once; `Wait` waits for the end.
  void Stop();
  // Pause holds a downloading download (state 2) and resume lets a paused one
  // go on (state 1). Without a running download they do nothing.
  void Pause();
  void Resume();
  DownloadState GetState() const;

  // Waits until the latest download has ended (at once when there is none).
  void Wait() const;

 private:
  std::shared_ptr<DownloadRun> Latest() const;

  mutable std::mutex mutex_;
  int thread_count_ = 1;
  bool digest_ = false;
  std::shared_ptr<DownloadRun> latest_;
};

// Deletes what unfinished downloads to `name` left beside it in the folder,
// once the file came another way and nothing is left to resume.
void DiscardPartialDownload(const FolderView& folder, const std::wstring& name);

}  // namespace downloader
