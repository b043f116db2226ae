// What one download of the segmented downloader ends with, and the states a
// download moves through. Only 0 (the whole file is at the target path) and
// 12 (stopped on request) carry meaning for callers; every other value is a
// failure whose number tells the log what went wrong.
#pragma once

#include <cstdint>

namespace downloader {

enum DownloadResult : int32_t {
  kDownloadOk = 0,
  kDownloadBadArguments = 1,   // empty url or target path
  kDownloadBusy = 2,           // this instance already runs a download
  kDownloadFileError = 3,      // the partial file could not be created, written or moved to the target
  kDownloadNetworkError = 4,   // no connection, TLS failure, or the connection broke mid-body
  kDownloadHttpError = 5,      // the final answer was neither 200 nor 206
  kDownloadRedirectError = 6,  // a redirect loop, too many redirects, or a redirect to another scheme
  kDownloadBadResponse = 7,    // a body that does not match the request (range, length, file changed)
  kDownloadSetupError = 8,     // libcurl could not be set up, or the system gave no thread
  kDownloadStopped = 12,       // ended by `SegmentedDownloader::Stop`
};

enum DownloadState : int32_t {
  kStateStopped = 0,  // no download runs
  kStateDownloading = 1,
  kStatePaused = 2,
};

}  // namespace downloader
