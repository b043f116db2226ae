#include "kits/downloader/segmented_downloader.h"

#include <windows.h>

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

std::shared_future<int> SegmentedDownloader::Start(const std::string& url, const FolderView& folder,
                                                   const std::wstring& name,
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
      url, folder, name, thread_count_, digest_,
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

void DiscardPartialDownload(const FolderView& folder, const std::wstring& name) {
  const std::wstring partial = name + std::wstring(kPartialSuffix);
  RemoveFolderEntry(folder, partial);
  RemoveFolderEntry(folder, partial + std::wstring(kIndexSuffix));
}

}  // namespace downloader
