// The download stage of a fresh install: the component list (from the update
// service or the kept lists), the archives already present, the downloads by
// the download kit with retries, stall recovery and a WinHTTP fallback, the
// MD5 check of each archive, and the progress reports.
#include <windows.h>

#include <thread>

#include "foundation/elapsed.h"
#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_querier.h"
#include "kits/downloader/download_result.h"
#include "kits/downloader/finished_download.h"
#include "kits/downloader/segmented_downloader.h"
#include "src/config/global_config.h"
#include "src/events/install_events.h"
#include "src/impl/component_list.h"
#include "src/impl/component_list_cache.h"
#include "src/impl/install.h"
#include "src/impl/install_constants.h"
#include "src/impl/winhttp_fallback.h"

using namespace install_constants;

namespace {

// Stages of ReportInstallerStage.
constexpr int32_t kStageComponentDownload = 1;

// A stall restart that used up the last attempt is a failed download, so the
// WinHTTP fallback gets its turn: it counts as the network failing.
constexpr int32_t kStalledToTheEnd = downloader::kDownloadNetworkError;

// A folder the archives pass through that cannot be had: the download fails.
JobFailure FolderFailure(DWORD error) {
  return {.code = kInstDownloadFailed, .details = {downloader::kDownloadFileError, static_cast<int32_t>(error)}};
}

// Asks a download-only installer of this channel to stop, so that two
// installers never download the same archives at once; the answer is not used.
void AskDownloadOnlyInstallerToStop() {
  ipc::IpcQuerier::Query(ipc::ClientType::kInstallerDownloader, ipc::kQueryStopDownload,
                         QueryStopDownload{GConfig->install_config.channel_id}, kStopDownloadQueryTimeoutMs, true)
      .wait();
}

}  // namespace

void Install::NotifyRequestStart() {
  Log("NotifyRequestStart");
  MoveLifecycleTo(kEventRequestingComponents);
  SendStatus("INIT");
  request_start_ = std::chrono::steady_clock::now();
  ReportWithCommonParams("installer_request_start");
}

void Install::NotifyDownloadComplete() {
  Log("NotifyDownloadComplete");
  MoveLifecycleTo(kEventDownloaded);
  SendStatus("complete");
  ReportDownloadComplete(MillisecondsSince(request_start_));
}

int32_t Install::DownloadStage() {
  NotifyRequestStart();
  if (!RequestCompInfo()) return BadExit("request compinfo fail");
  ReportWithCommonParams("installer_download_start");
  Log("request compinfo success");
  if (GConfig->install_action == kDownloadAndInstall && !GConfig->sdk_product.empty()) {
    AskDownloadOnlyInstallerToStop();
  }
  if (CheckComponentCache() || Download()) {
    Log("download success");
    NotifyDownloadComplete();
    return kInstSuccess;
  }
  return BadExit("download fail");
}

ComponentListAnswer Install::FetchCompInfo() {
  const bool product_kit = !GConfig->sdk_product.empty();
  ComponentListAnswer answer;
  const ComponentListCache lists(GConfig->data_dir);
  if (product_kit) answer.info = lists.Get(ChannelId());
  if (!answer.info) answer = download_seams_.request_components();
  // A download-only run leaves the list for the install-only run after it.
  if (product_kit && answer.info) {
    lists.Set(ChannelId(), *answer.info);
    oem_table_.SetClientUpdateInfo(ChannelId(), *answer.info);
  }
  return answer;
}

bool Install::CheckComponentCache() {
  if (!TakeComponentFolders(FolderFailure, setups_completed_)) return false;
  bool all_present = true;
  for (const auto& component : ComponentsToSetUp()) {
    const std::wstring name = Utf8ToWide(ArchiveName(component));
    std::optional<CheckedArchive> archive = DigestArchive(ArchiveFolder(), name, ArchivePathOf(component));
    if (!archive) {
      all_present = false;
      continue;
    }
    if (!Md5DigestsEqual(archive->md5, component.md5)) {
      archive->handle.reset();
      // Removed as itself, relative to the held folder.
      RemoveFolderEntry(ArchiveFolder(), name);
      all_present = false;
      continue;
    }
    Log("{} already download md5 {}", ArchiveName(component), archive->md5);
    HoldCheckedArchive(std::move(*archive));
  }
  return all_present;
}

void Install::HoldCheckedArchive(CheckedArchive archive) {
  // Only an install stage of this run takes it; a download-only run lets go.
  if (GConfig->install_action != kDownloadAndInstall || !archive.handle) return;
  checked_archives_.push_back(std::move(archive));
}

bool Install::PlaceDownloadedArchive(const data::Component& component, downloader::FinishedDownload finished) {
  if (!Md5DigestsEqual(finished.md5, component.md5)) {
    Log("compare md5 fail, local md5 {}, expect md5 {}", finished.md5, component.md5);
    // The digest was read from the file through this handle: the compared
    // file existed, even though it is discarded before the failure is told.
    const bool compared_file_existed = static_cast<bool>(finished.file);
    downloader::DiscardFinishedDownload(finished);
    RecordFailure(DigestMismatch(component, finished.md5, compared_file_existed));
    return false;
  }
  if (!downloader::PlaceFinishedDownload(finished)) {
    const DWORD error = GetLastError();
    Log("move download into place fail, path: {}, native code: {}", WideToUtf8(finished.target.native()), error);
    RecordFailure(
        {.code = kInstDownloadFailed, .details = {downloader::kDownloadFileError, static_cast<int32_t>(error)}});
    return false;
  }
  HoldCheckedArchive(
      {.path = ArchivePathOf(component), .md5 = std::move(finished.md5), .handle = std::move(finished.file)});
  return true;
}

std::shared_ptr<DownloadKit> Install::EnsureKit() {
  std::lock_guard lock(kit_mutex_);
  if (!kit_) kit_ = download_seams_.make_kit();
  if (kit_->GetState() == downloader::kStateStopped) {
    if (const auto count = KitThreadCount(std::thread::hardware_concurrency())) kit_->SetThreadCount(*count);
  }
  return kit_;
}

bool Install::Download() {
  if (!TakeComponentFolders(FolderFailure, setups_completed_)) return false;
  EnsureKit();
  for (const auto& component : ComponentsToSetUp()) {
    component_download_start_ = std::chrono::steady_clock::now();
    ReportInstallerStage(kStageComponentDownload, true, component.type, 0);
    Log("start download {}", component.name);
    SetCurrentComponent(component.name);
    if (ArchivePresent(ArchiveFolder(), Utf8ToWide(ArchiveName(component)))) {
      UpdateProgress(100, component.size, component.type);
      finished_bytes_ += component.size;
      continue;
    }
    std::optional<downloader::FinishedDownload> finished = DoDownload(component);
    if (!finished || !PlaceDownloadedArchive(component, std::move(*finished))) return false;
    finished_bytes_ += component.size;
    ReportInstallerStage(kStageComponentDownload, false, component.type, MillisecondsSince(component_download_start_));
    Log("download success {}", component.name);
  }
  const std::string total = std::to_string(total_size_);
  SendStatus("active", 100, total, total);
  SetCurrentComponent({});
  return true;
}

bool Install::WaitWhilePaused() {
  std::unique_lock lock(control_mutex_);
  control_cv_.wait(lock, [this] { return control_state_ != kPause; });
  return control_state_ != kStop;
}

std::optional<downloader::FinishedDownload> Install::DoDownload(const data::Component& component) {
  if (!WaitWhilePaused()) {
    RecordFailure({.code = kInstCancelled});
    return std::nullopt;
  }
  const std::wstring path = ArchivePathOf(component);
  const std::wstring name = Utf8ToWide(ArchiveName(component));
  int32_t result = DownloadWithRetry(component);
  if (result == downloader::kDownloadStopped) {
    RecordFailure({.code = kInstCancelled});
    return std::nullopt;
  }
  if (result == downloader::kDownloadOk) {
    auto finished = kit()->TakeFinishedDownload();
    if (finished && finished->name == name) {
      Log("{} digested while it downloaded", WideToUtf8(path));
      return finished;
    }
    // Another file's handle would only be in the way.
    Log("the kit handed over no file for {}", WideToUtf8(path));
    result = downloader::kDownloadFileError;
  }
  Log("curl download error, code: {} url: {}", result, component.url);
  FallbackDownload fetched = DownloadWithWinHttp(component.url, ArchiveFolder(), name, [this, &component](double percent) {
    UpdateProgress(percent, component.size, component.type);
  });
  const HttpResponse& response = fetched.response;
  if (!fetched.finished) {
    Log("winhttp download error, httpcode {}, errorcode {}", response.http_code, response.error_code);
    RecordFailure({.code = kInstDownloadFailed, .details = {result, response.error_code, response.http_code}});
    return std::nullopt;
  }
  return std::move(fetched.finished);
}

bool Install::PauseBetweenAttempts() {
  std::unique_lock lock(control_mutex_);
  return !control_cv_.wait_for(lock, download_seams_.pause_between_attempts,
                               [this] { return control_state_ == kStop; });
}

int32_t Install::DownloadWithRetry(const data::Component& component) {
  // Shared with the kit's callbacks, which have all returned once an attempt's
  // result is ready.
  std::atomic<double> stall_offset{0};
  std::atomic<bool> restart{false};
  std::atomic<int> result{downloader::kDownloadOk};
  StallCounters counters;  // afresh for every archive
  // Held for the whole call, so the callbacks may use it without a lock.
  const std::shared_ptr<DownloadKit> running = kit();
  DownloadKit& kit = *running;
  const std::wstring name = Utf8ToWide(ArchiveName(component));

  for (int attempt = 1;; ++attempt) {
    std::shared_future<int> ended;
    {
      // A pause or stop between attempts is honoured before the next one; a
      // stop that comes later finds the kit running and stops it.
      std::unique_lock lock(control_mutex_);
      control_cv_.wait(lock, [this] { return control_state_ != kPause; });
      if (control_state_ == kStop) return downloader::kDownloadStopped;
      ended = kit.Start(
          component.url, ArchiveFolder(), name, [&result](int value) { result = value; },
          [this, &kit, &component, &stall_offset](int64_t total, int64_t downloaded) {
            OnDownloadProgress(kit, component, stall_offset, total, downloaded);
          },
          [this, &kit, &counters, &stall_offset, &restart](int64_t speed) {
            if (SpeedBasedRetryStrategy(kit, counters, speed, stall_offset)) restart = true;
          });
    }
    ended.wait();
    const int32_t value = result.load();
    Log("download {} times, result {}\n", attempt, value);
    if (value == downloader::kDownloadOk) return downloader::kDownloadOk;
    const bool restarted = restart.exchange(false);
    if (value == downloader::kDownloadStopped && !restarted) return downloader::kDownloadStopped;
    kit.Stop();
    if (!PauseBetweenAttempts()) return downloader::kDownloadStopped;
    if (attempt == kDownloadAttempts) return value == downloader::kDownloadStopped ? kStalledToTheEnd : value;
  }
}

void Install::OnDownloadProgress(DownloadKit& kit, const data::Component& component,
                                 const std::atomic<double>& stall_offset, int64_t total, int64_t downloaded) {
  const int32_t state = kit.GetState();
  if (state == downloader::kStateDownloading) {
    UpdateProgress(DisplayedPercent(stall_offset.load(), total, downloaded, component.size), component.size,
                   component.type);
  } else if (state == downloader::kStatePaused && pause_requested_.exchange(false)) {
    SendStatus("paused");
  }
}

bool Install::SpeedBasedRetryStrategy(DownloadKit& kit, StallCounters& counters, int64_t speed,
                                      std::atomic<double>& stall_offset) {
  const StallStep step = NextStallStep(counters, speed, control_state() == kPause);
  if (step.offset_increase != 0) stall_offset += step.offset_increase;
  switch (step.action) {
    case StallAction::kNone: return false;
    case StallAction::kPauseAndResume:
      Log("resume teemo {} times", counters.stall_count);
      kit.Pause();
      download_seams_.sleep(kStallPause);
      // A user's pause that came meanwhile holds the download.
      if (control_state() != kPause) kit.Resume();
      return false;
    case StallAction::kRestart:
      Log("restart teemo");
      kit.Stop();
      return true;
  }
  return false;
}

void Install::UpdateProgress(double percent, uint64_t size, ComponentType type) {
  MoveLifecycleTo(kEventDownloading);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(download_seams_.now().time_since_epoch()).count();
  int64_t last = last_progress_ms_.load();
  if (last == 0) {
    last_progress_ms_.compare_exchange_strong(last, now);
    return;
  }
  // One caller wins each interval: the kit's thread and the install thread
  // may both report.
  if (now - last < kProgressInterval.count() || !last_progress_ms_.compare_exchange_strong(last, now)) return;

  const double done = percent / 100.0 * static_cast<double>(size) + static_cast<double>(finished_bytes_.load());
  const double fraction = total_size_ > 0 ? done / static_cast<double>(total_size_) : 0.0;
  SendStatus("active", static_cast<float>(fraction), std::to_string(static_cast<uint64_t>(done)),
             std::to_string(total_size_));
  Deliver({.state = kEventDownloading, .component_type = type, .percent = fraction * 100.0});
}
