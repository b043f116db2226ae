// The install job's view of the segmented downloader: the operations the
// download retries and the stall recovery drive, behind an interface so that
// they can be tested with a scripted stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "foundation/places/folder_entries.h"
#include "kits/downloader/finished_download.h"

class DownloadKit {
 public:
  // Results and states are the downloader's (downloader::DownloadResult,
  // downloader::DownloadState): 0 the file is complete, 12 stopped; states
  // 0 stopped, 1 downloading, 2 paused.
  using ResultCallback = std::function<void(int result)>;
  using ProgressCallback = std::function<void(int64_t total, int64_t downloaded)>;
  using SpeedCallback = std::function<void(int64_t bytes)>;

  virtual ~DownloadKit() = default;
  virtual bool SetThreadCount(int count) = 0;
  // Downloads to the file `name` of the held `folder` (see
  // downloader::SegmentedDownloader::Start). The future is ready once the
  // download ended and every callback returned.
  virtual std::shared_future<int> Start(const std::string& url, const FolderView& folder, const std::wstring& name,
                                        ResultCallback on_result, ProgressCallback on_progress,
                                        SpeedCallback on_speed) = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual int32_t GetState() const = 0;
  // Waits until the latest download has ended.
  virtual void Wait() const = 0;
  // The latest download's file, held shared for reading only since its first
  // byte was written, still under its partial name, with the MD5 computed
  // while the bytes arrived: once, after a download that ended well. The
  // caller compares the digest and then places or discards the file
  // (downloader::PlaceFinishedDownload, DiscardFinishedDownload).
  virtual std::optional<downloader::FinishedDownload> TakeFinishedDownload() = 0;
};

// The real kit over libcurl.
std::shared_ptr<DownloadKit> MakeSegmentedDownloadKit();
