#include "kits/downloader/segmented_downloader.h"

#include <windows.h>

#include "foundation/text_encoding.h"
#include "kits/downloader/download_constants.h"
#include "kits/downloader/download_run.h"

namespace downloader {

SegmentedDownloader::SegmentedDownloader() = default;

SegmentedDownloader::~SegmentedDownloader() {
  std::shared_ptr<DownloadRun> run = Latest();
  if (run) {
    run->Stop();
    run->Join();
  }
}

bool SegmentedDownloader::SetThreadCount(int count) {
  if (count < kMinThreadCount || count > kMaxThreadCount) return false;
  std::lock_guard lock(mutex_);
  thread_count_ = count;
  return true;
}

int SegmentedDownloader::GetThreadCount() const {
  std::lock_guard lock(mutex_);
  return thread_count_;
}

void SegmentedDownloader::SetDigestWhileDownloading(bool digest) {
  std::lock_guard lock(mutex_);
  digest_ = digest;
}

std::optional<FinishedDownload> SegmentedDownloader::TakeFinishedDownload() {
  auto run = Latest();
  return run ? run->TakeFinished() : std::nullopt;
}

std::shared_future<int> SegmentedDownloader::Start(const std::string& url, const std::string& target_path,
                                                   ResultCallback on_result, ProgressCallback on_progress,
                                                   SpeedCallback on_speed) {
  std::unique_lock lock(mutex_);
  if (latest_ && !latest_->finished()) {
    lock.unlock();
    if (on_result) on_result(kDownloadBusy);
    std::promise<int> refused;
    refused.set_value(kDownloadBusy);
    return refused.get_future().share();
  }
  if (latest_) latest_->Join();  // its thread is past setting the result
  latest_ = std::make_shared<DownloadRun>(
      url, std::filesystem::path(Utf8ToWide(target_path)), thread_count_, digest_,
      DownloadCallbacks{std::move(on_result), std::move(on_progress), std::move(on_speed)});
  const std::shared_ptr<DownloadRun> run = latest_;
  // Unlocked: a run that gets no thread calls back on this thread, and a
  // callback may use the downloader.
  lock.unlock();
  run->Begin();
  return run->result();
}

void SegmentedDownloader::Stop() {
  if (auto run = Latest()) run->Stop();
}

void SegmentedDownloader::Pause() {
  if (auto run = Latest()) run->Pause();
}

void SegmentedDownloader::Resume() {
  if (auto run = Latest()) run->Resume();
}

DownloadState SegmentedDownloader::GetState() const {
  auto run = Latest();
  return run ? run->state() : kStateStopped;
}

void SegmentedDownloader::Wait() const {
  if (auto run = Latest()) run->result().wait();
}

std::shared_ptr<DownloadRun> SegmentedDownloader::Latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

void DiscardPartialDownload(const std::string& target_path) {
  const std::wstring partial = Utf8ToWide(target_path) + std::wstring(kPartialSuffix);
  DeleteFileW(partial.c_str());
  DeleteFileW((partial + std::wstring(kIndexSuffix)).c_str());
}

}  // namespace downloader
