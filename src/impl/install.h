// A fresh install of the product: marks that an install runs, then runs the
// download stage (download_stage.cpp: component list, archives already
// present, downloads with retries, stall recovery and a WinHTTP fallback, MD5
// checks), the install stage (install_stage.cpp: archive plug-in, extraction,
// setup programs; install_registration.cpp: the product's registration), or
// both, as the install action says.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/local_tables/oem_table.h"
#include "foundation/places/program_in_held_folder.h"
#include "foundation/records/client_update_info.h"
#include "kits/archive/plugin.h"
#include "src/config/pending_install.h"
#include "src/impl/checked_archive.h"
#include "src/impl/download_kit.h"
#include "src/impl/install_impl.h"
#include "src/impl/post_setup_steps.h"
#include "src/impl/stall_recovery.h"
#include "src/tool/update_fetcher.h"

class Install : public InstallImpl {
 public:
  explicit Install(std::weak_ptr<IInstallNotify> front_end);
  // Stops and waits for a running download before the job goes.
  ~Install() override;

  int32_t Main() override;
  // Continues the install that `pending` records, one whose earlier run
  // ended before its last step (see pending_install.h); before Main.
  void ContinuePendingInstall(PendingInstall pending) { pending_ = std::move(pending); }
  // Any thread. Stop asks a running download to end and returns at once
  // (the job ends once the download has, see WaitForFinished); pause and
  // resume hold and release it. Outside a download they only set the
  // control state, which the next download honours.
  void Stop() override;
  void Pause() override;
  void Resume() override;

  // Stand-ins for tests: the component-update request, the download kit, the
  // stall recovery's pause, the pause between attempts and the clock that
  // spaces progress reports.
  struct DownloadSeams {
    std::function<ComponentListAnswer()> request_components;
    std::function<std::shared_ptr<DownloadKit>()> make_kit;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::chrono::milliseconds pause_between_attempts;
    std::function<std::chrono::system_clock::time_point()> now;
  };
  void SetDownloadSeamsForTesting(DownloadSeams seams) { download_seams_ = std::move(seams); }

  // Stand-ins for tests of both stages: the pause between the checks of
  // WaitForFileLanded, and a look at the archive plug-in's file each time it
  // has been written (before it is compared and loaded), at each archive
  // whose digest was found right (before anything is extracted from it) and
  // at each extraction folder once its setup program is held (before it
  // starts).
  struct StageSeams {
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(const std::wstring& path)> plugin_written;
    std::function<void(const std::wstring& path)> archive_checked;
    std::function<void(const std::wstring& folder)> setup_held;
  };
  void SetStageSeamsForTesting(StageSeams seams) { stage_seams_ = std::move(seams); }

  const std::wstring& plugin_path() const { return plugin_path_; }

 protected:
  // Takes over the install ContinuePendingInstall gave: from a whole record
  // its list, the values that go with it and the setups that completed
  // (none when the user has chosen other folders in this run's window, or
  // when the store client counts as set up but the product is gone since).
  // A record of another form tells no list: the install starts anew.
  void TakeOverPendingInstall();
  // The components whose setups are still to run, in the list's order.
  std::span<const data::Component> ComponentsToSetUp() const {
    return std::span<const data::Component>(components_).subspan(setups_completed_);
  }
  // The record of this install as it stands.
  PendingInstall RecordOfThisRun() const;

  // The download stage; 0 on success, else the stored code through BadExit.
  int32_t DownloadStage();
  // Fills the job's component list once: from the service (or the kept lists
  // of a product-kit run) while requesting, from the kept lists in the install
  // stage of such a run; a list already held is kept. Filters it unless the
  // install is full. A refused list or the request's failure is recorded.
  bool RequestCompInfo();
  // After an install from the kept lists, drops that cache entry.
  void ForgetCachedComponentList();
  ComponentListAnswer FetchCompInfo();
  // The configured channel, which keys the kept lists.
  static uint64_t ChannelId();
  // Takes the folders the components pass through, once per run (see
  // component_folders.cpp): the component folder and each component's
  // extraction folder, administrators-only, and the folder the archives are
  // in, all held. One that cannot be had records `failure` of its Win32
  // error. The components before `first` are set up: theirs are left alone.
  bool TakeComponentFolders(JobFailure (*failure)(DWORD error), size_t first = 0);
  // The archive's path in the held archive folder (the configured one until
  // the folders are taken), for messages and to tell archives apart.
  std::wstring ArchivePathOf(const data::Component& component) const;
  // The held archive folder (taken by TakeComponentFolders), where each
  // archive is opened, written and removed by its name alone.
  FolderView ArchiveFolder() const { return ViewOf(archive_folder_); }
  // True when the archive of every component still to set up is present
  // with its MD5; wrong ones are deleted.
  bool CheckComponentCache();
  // Keeps an archive whose digest was found right open for the install
  // stage of this run, which then extracts it without checking it again.
  void HoldCheckedArchive(CheckedArchive archive);
  // Compares the digest of a downloaded archive, still under its partial
  // name, with the list's before it takes the archive's name, and holds it
  // for the install stage. A wrong one is deleted and records code 7; a
  // failed move records code 2.
  bool PlaceDownloadedArchive(const data::Component& component, downloader::FinishedDownload finished);
  // The held handle of the archive at `path` checked against `md5`, handed
  // over (empty when none is held).
  ScopedFileHandle TakeCheckedArchive(const std::wstring& path, const std::string& md5);
  bool Download();
  // The archive downloaded by the kit, else by the WinHTTP fallback, not yet
  // placed; empty when both failed or a stop came (recorded).
  // The archive goes into the held archive folder under its name there.
  std::optional<downloader::FinishedDownload> DoDownload(const data::Component& component);
  // Up to 15 attempts of the kit; its result (0 success, 12 stopped).
  int32_t DownloadWithRetry(const data::Component& component);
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

  // The install stage: extraction, setup programs and registration of every
  // component in the list; 0, or the code of the failure it notified.
  int32_t InstallStage();
  // Its steps; each records its failure and returns false.
  bool ReleaseUnzipTool();
  bool InstallComps();
  bool UnzipComponent(const data::Component& component, const HeldFolder& target);
  // Compares the digest of the open archive with the component list's; a
  // mismatch records code 7.
  bool ArchiveMatchesList(HANDLE archive, const data::Component& component);
  bool CheckComponentIntegrity(const data::Component& component, const std::wstring& target);
  // Holds the setup program found in the extraction folder; a file that is
  // not the plain program there records code 3 with the Win32 error.
  bool HoldSetup(const HeldFolder& target, HeldProgram& setup);
  // Starts the held setup program, lets go of the extraction folder once it
  // runs and waits for its end.
  bool ExecuteSetup(const data::Component& component, const HeldProgram& setup);

  // Registration of the product (install_registration.cpp): the folders
  // before the components are set up, client type, experiment id and main
  // version after them (these two record code 4 on failure), then the
  // uninstall entry with the URL protocol and the autostart switches, whose
  // failures do not stop the install.
  bool SetPreRegistry();
  bool SetPostRegistry();
  void SetUninstallRegistry();
  void SetAutoStartSwitches();
  // What the setups are given and the steps after them write, also kept in
  // the record of the install: the recorded ones while the recorded list is
  // installed, else those of this run's configuration and list.
  PostSetupValues PostSetupValuesOfThisRun() const;

  // True when every path names a file-system object within about 5 s;
  // otherwise records code 9 with the first missing file's name.
  bool WaitForFileLanded(const std::vector<std::wstring>& paths);
  // Code 7 for an archive whose digest `md5` is not the listed one.
  static JobFailure DigestMismatch(const data::Component& component, const std::string& md5, bool file_exists);

  std::shared_ptr<DownloadKit> kit() const;
  // Makes the kit on first use and sets its connections while it is idle.
  std::shared_ptr<DownloadKit> EnsureKit();
  uint64_t total_size() const { return total_size_; }
  uint64_t finished_bytes() const { return finished_bytes_; }

  std::vector<data::Component> components_;
  // The leading components of the list that are set up: by an earlier run
  // of this install, then by this one.
  size_t setups_completed_ = 0;
  // The component list was read from the kept lists in the install stage.
  bool list_from_cache_ = false;
  // Kept for the product's other programs only: the installer never takes a
  // list from it.
  oem::OemTable oem_table_;
  std::chrono::steady_clock::time_point request_start_{};
  std::chrono::steady_clock::time_point component_download_start_{};
  std::chrono::steady_clock::time_point component_install_start_{};

 private:
  // False when a stop came during the pause.
  bool PauseBetweenAttempts();
  // False when a stop came instead of (or during) a pause.
  bool WaitWhilePaused();

  std::optional<PendingInstall> pending_;
  // The values recorded with the list that this run continues to install.
  std::optional<PostSetupValues> recorded_values_;
  uint64_t total_size_ = 0;
  std::atomic<uint64_t> finished_bytes_{0};
  // Set by Pause before it holds a running download; cleared once the paused
  // status went out, and by Resume.
  std::atomic<bool> pause_requested_{false};
  // Milliseconds of the system clock at the last progress report; 0 until the
  // first call (which only starts the clock). One job runs per process.
  std::atomic<int64_t> last_progress_ms_{0};
  DownloadSeams download_seams_;
  StageSeams stage_seams_;
  std::wstring plugin_path_;
  // The archive plug-in, loaded by ReleaseUnzipTool for the install stage.
  archive::Plugin unzip_tool_;
  // Archives the download stage found right, held open since (see
  // checked_archive.h).
  std::vector<CheckedArchive> checked_archives_;
  // The folders TakeComponentFolders took; an extraction folder is let go
  // once its setup program has started. The data folder is held from its
  // drive's root down, so that none of them lies behind a link.
  HeldFolder data_folder_;
  HeldFolder component_root_;
  std::map<std::string, HeldFolder> extraction_folders_;
  HeldFolder archive_folder_;

  mutable std::mutex kit_mutex_;
  std::shared_ptr<DownloadKit> kit_;
};
