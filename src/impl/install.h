// A fresh install of the product: marks that an install runs, then runs the
// download stage (component list, archives already present, downloads with
// retries, stall recovery and a WinHTTP fallback, MD5 checks), the install
// stage, or both, as the install action says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/local_tables/oem_table.h"
#include "foundation/records/client_update_info.h"
#include "src/impl/download_kit.h"
#include "src/impl/install_impl.h"
#include "src/impl/stall_recovery.h"

class Install : public InstallImpl {
 public:
  explicit Install(std::weak_ptr<IInstallNotify> front_end);
  // Stops and waits for a running download before the job goes.
  ~Install() override;

  int32_t Main() override;
  // Any thread. Stop ends a running download and waits until it has ended;
  // pause and resume hold and release it. Outside a download they only set
  // the control state, which the next download honours.
  void Stop() override;
  void Pause() override;
  void Resume() override;

  // Stand-ins for tests: the component-update request, the download kit, the
  // stall recovery's pause, the pause between attempts and the clock that
  // spaces progress reports.
  struct DownloadSeams {
    std::function<std::optional<data::ClientUpdateInfo>()> request_components;
    std::function<std::shared_ptr<DownloadKit>()> make_kit;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds pause_between_attempts;
    std::function<std::chrono::system_clock::time_point()> now;
  };
  void SetDownloadSeamsForTesting(DownloadSeams seams) { download_seams_ = std::move(seams); }

 protected:
  // The download stage; 0 on success, else the stored code through BadExit.
  int32_t DownloadStage();
  // Fills the job's component list once: from the service (or the OEM cache
  // of a product-kit run) while requesting, from the OEM cache in the install
  // stage of such a run. Filters it unless the install is full.
  bool RequestCompInfo() override;
  // After an install from the OEM cache, drops that cache entry.
  void ForgetCachedComponentList() override;
  std::optional<data::ClientUpdateInfo> FetchCompInfo();
  // True when every archive is present with its MD5; wrong ones are deleted.
  bool CheckComponentCache();
  bool Download();
  bool DoDownload(const std::wstring& path, const data::Component& component);
  // Up to 15 attempts of the kit; its result (0 success, 12 stopped).
  int32_t DownloadWithRetry(const std::wstring& path, const data::Component& component);
  // The kit's progress callback, on the kit's thread.
  void OnDownloadProgress(DownloadKit& kit, const data::Component& component, const std::atomic<double>& stall_offset,
                          int64_t total, int64_t downloaded);
  // The kit's speed callback, on the kit's thread; true when it stopped the
  // kit to restart the download.
  bool SpeedBasedRetryStrategy(DownloadKit& kit, StallCounters& counters, int64_t speed,
                               std::atomic<double>& stall_offset);
  // `percent` (0 to 100) of the current component of `size` bytes.
  void UpdateProgress(double percent, uint64_t size, ComponentType type);
  void NotifyRequestStart();
  void NotifyDownloadComplete();

  std::shared_ptr<DownloadKit> kit() const;
  // Makes the kit on first use and sets its connections while it is idle.
  std::shared_ptr<DownloadKit> EnsureKit();
  uint64_t total_size() const { return total_size_; }
  uint64_t finished_bytes() const { return finished_bytes_; }

  // The component list was read from the OEM cache in the install stage.
  bool list_from_cache_ = false;
  oem::OemTable oem_table_;

 private:
  // False when a stop came during the pause.
  bool PauseBetweenAttempts();
  // False when a stop came instead of (or during) a pause.
  bool WaitWhilePaused();

  uint64_t total_size_ = 0;
  std::atomic<uint64_t> finished_bytes_{0};
  // Set by Pause before it holds a running download; cleared once the paused
  // status went out, and by Resume.
  std::atomic<bool> pause_requested_{false};
  // Milliseconds of the system clock at the last progress report; 0 until the
  // first call (which only starts the clock). One job runs per process.
  std::atomic<int64_t> last_progress_ms_{0};
  DownloadSeams download_seams_;

  mutable std::mutex kit_mutex_;
  std::shared_ptr<DownloadKit> kit_;
};
