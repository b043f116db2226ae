// A scripted download kit for the download-stage tests: each attempt runs a
// script on a thread of its own, as the real kit's threads would, which
// reports progress and speed through the job's callbacks, may leave a
// finished file, and returns the attempt's result. Stop, pause and resume act
// on the state the way the real kit's do.
#pragma once

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/md5.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "kits/downloader/download_result.h"
#include "src/impl/download_kit.h"

class FakeDownloadKit : public DownloadKit {
 public:
  // Runs on the attempt's thread; `attempt` counts from 1.
  using Script = std::function<int(FakeDownloadKit& kit, int attempt)>;

  explicit FakeDownloadKit(Script script) : script_(std::move(script)) {}
  ~FakeDownloadKit() override {
    on_stop = nullptr;
    Stop();
    if (thread_.joinable()) thread_.join();
  }

  bool SetThreadCount(int count) override {
    thread_count = count;
    return true;
  }

  std::shared_future<int> Start(const std::string& url, const FolderView& folder, const std::wstring& name,
                                ResultCallback on_result, ProgressCallback on_progress,
                                SpeedCallback on_speed) override {
    if (thread_.joinable()) thread_.join();
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = false;
      state_ = downloader::kStateDownloading;
      urls.push_back(url);
      folder_ = folder;
      name_ = name;
    }
    on_progress_ = std::move(on_progress);
    on_speed_ = std::move(on_speed);
    auto promise = std::make_shared<std::promise<int>>();
    std::shared_future<int> ended = promise->get_future().share();
    const int attempt = ++starts;
    thread_ = std::thread([this, attempt, promise, on_result = std::move(on_result)] {
      const int result = script_(*this, attempt);
      {
        std::lock_guard lock(mutex_);
        state_ = downloader::kStateStopped;
      }
      if (on_result) on_result(result);
      promise->set_value(result);
    });
    std::lock_guard lock(mutex_);
    latest_ = ended;
    return ended;
  }

  void Stop() override {
    ++stops;
    {
      std::lock_guard lock(mutex_);
      stop_requested_ = true;
      changed_.notify_all();
    }
    if (on_stop) on_stop();
  }
  void Pause() override {
    ++pauses;
    {
      std::lock_guard lock(mutex_);
      if (state_ == downloader::kStateDownloading) state_ = downloader::kStatePaused;
    }
    if (on_pause) on_pause();
  }
  void Resume() override {
    ++resumes;
    std::lock_guard lock(mutex_);
    if (state_ == downloader::kStatePaused) state_ = downloader::kStateDownloading;
    changed_.notify_all();
  }
  int32_t GetState() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void Wait() const override {
    std::shared_future<int> latest;
    {
      std::lock_guard lock(mutex_);
      latest = latest_;
    }
    if (latest.valid()) latest.wait();
  }

  // Handed over once; empty (the default) when the script left no file.
  std::optional<downloader::FinishedDownload> TakeFinishedDownload() override { return std::exchange(finished, {}); }

  std::optional<downloader::FinishedDownload> finished;

  // For scripts.
  void Progress(int64_t total, int64_t downloaded) {
    if (on_progress_) on_progress_(total, downloaded);
  }
  void Speed(int64_t bytes) {
    if (on_speed_) on_speed_(bytes);
  }
  bool stop_requested() const {
    std::lock_guard lock(mutex_);
    return stop_requested_;
  }
  // Blocks until Stop; returns the stopped result.
  int WaitForStop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_requested_; });
    return downloader::kDownloadStopped;
  }
  // Blocks until the state is downloading again, or a stop.
  void WaitWhilePaused() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stop_requested_ || state_ != downloader::kStatePaused; });
  }
  // Leaves the file as the real kit leaves a finished download: `bytes`
  // under the target's partial name, held, handed over with their digest.
  void FinishWith(const std::string& bytes) {
    const std::filesystem::path target(folder_.path + L"\\" + name_);
    const std::wstring partial = target.native() + L".partial";
    std::ofstream(std::filesystem::path(partial), std::ios::binary | std::ios::trunc) << bytes;
    ScopedFileHandle file(
        CreateFileW(partial.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    finished = downloader::FinishedDownload{
        std::move(file), Md5String(bytes.data(), static_cast<uint32_t>(bytes.size())), target, folder_, name_};
  }

  // Called after every Stop, on the caller's thread.
  std::function<void()> on_stop;
  // Called after every Pause, on the caller's thread, once the state is
  // paused: a progress report that arrives before Pause has returned.
  std::function<void()> on_pause;
  std::atomic<int> starts{0}, stops{0}, pauses{0}, resumes{0}, thread_count{0};
  std::vector<std::string> urls;  // read once the job is done

 private:
  Script script_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_requested_ = false;
  int32_t state_ = downloader::kStateStopped;
  FolderView folder_;
  std::wstring name_;
  std::shared_future<int> latest_;
  ProgressCallback on_progress_;
  SpeedCallback on_speed_;
  std::thread thread_;
};
