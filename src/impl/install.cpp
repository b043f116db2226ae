#include "src/impl/install.h"

#include <windows.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/named_mutex.h"
#include "foundation/product_files.h"
#include "foundation/text_encoding.h"
#include "kits/downloader/download_result.h"
#include "kits/downloader/segmented_downloader.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "src/impl/component_list.h"
#include "src/impl/component_list_cache.h"
#include "src/impl/install_constants.h"
#include "src/tool/install_resources.h"

using namespace install_constants;

namespace {

constexpr int kFileLandedPasses = 5;
constexpr std::chrono::seconds kFileLandedPause{1};

// Empty without a work folder: the plug-in is then never written (never
// beside the current folder).
std::wstring PluginPath() {
  const std::wstring folder = InstallResourcesFolder();
  return folder.empty() ? std::wstring() : (std::filesystem::path(folder) / product_files::kArchivePlugin).wstring();
}

}  // namespace

Install::Install(std::weak_ptr<IInstallNotify> front_end)
    : InstallImpl(std::move(front_end)),
      // The OEM cache's enciphered column is keyed with the device id.
      oem_table_(TrovelClient::TrovelDeviceId),
      download_seams_{[] { return RequestClientUpdateInfo(); }, MakeSegmentedDownloadKit,
                      [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
                      kPauseBetweenAttempts, [] { return std::chrono::system_clock::now(); }},
      stage_seams_{[](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }},
      plugin_path_(PluginPath()) {}

Install::~Install() {
  // The kit's callbacks use this job: it goes first, waiting for its download.
  std::shared_ptr<DownloadKit> last;
  {
    std::lock_guard lock(kit_mutex_);
    last = std::move(kit_);
  }
}

int32_t Install::Main() {
  const std::string marker = fmt::format("{}_{}", product_files::kInstallerUtf8, kInstallingMarker);
  CheckOrCreateNamedMutex(marker, true);
  struct MarkerRelease {
    const std::string& name;
    ~MarkerRelease() { CloseNamedMutex(name, true); }
  } release{marker};

  NotifyStart();
  if (pending_) TakeOverPendingInstall();
  const int32_t action = GConfig->install_action;
  if (action == kDownloadAndInstall || action == kDownloadOnly) {
    if (const int32_t result = DownloadStage(); result != kInstSuccess) return result;
  }
  if (action == kDownloadAndInstall || action == kInstallOnly) {
    if (const int32_t result = InstallStage(); result != kInstSuccess) return result;
  }
  NotifyComplete();
  return kInstSuccess;
}

void Install::Stop() {
  SetControlState(kStop);
  // Asks only: the download's end (which can take long, a resumed download
  // first digesting what an earlier run wrote) ends the job, and the exit
  // waits for that within its bound.
  if (const auto running = kit(); running && running->GetState() != downloader::kStateStopped) running->Stop();
}

void Install::Pause() {
  SetControlState(kPause);
  if (const auto running = kit(); running && running->GetState() == downloader::kStateDownloading) {
    // Set first: the kit's progress thread may report the pause before the
    // kit's Pause returns.
    pause_requested_ = true;
    running->Pause();
  }
}

void Install::Resume() {
  SetControlState(kRun);
  // A pause that no progress report saw must not make a later pause of the
  // stall recovery look like the user's.
  pause_requested_ = false;
  if (const auto running = kit(); running && running->GetState() == downloader::kStatePaused) running->Resume();
}

std::shared_ptr<DownloadKit> Install::kit() const {
  std::lock_guard lock(kit_mutex_);
  return kit_;
}

bool Install::RequestCompInfo() {
  if (!components_.empty()) return true;
  std::optional<data::ClientUpdateInfo> info;
  const int32_t state = lifecycle_state();
  if (state == kEventRequestingComponents) {
    ComponentListAnswer answer = FetchCompInfo();
    if (!answer.info) {
      if (answer.failure.code != kInstSuccess) RecordFailure(answer.failure);
      return false;
    }
    info = std::move(answer.info);
  } else if (state == kEventInstallStart && !GConfig->sdk_product.empty()) {
    info = ComponentListCache(GConfig->data_dir).Get(ChannelId());
    if (info) list_from_cache_ = true;
  } else {
    return false;
  }
  if (!info) return false;
  // Names become file and folder names under the component folder, URLs are
  // downloaded: a list from the cache passes the service answer's check too.
  if (const auto problem = data::FindComponentProblem(*info)) {
    Log("component list refused, {}", *problem);
    RecordFailure({.code = kInstComponentsInvalid});
    return false;
  }

  GConfig->install_config.pellora_main_version = info->version;
  {
    std::lock_guard lock(GConfig->experiment_id_mutex);
    GConfig->experiment_id = info->exp_id.value_or("Empty");
  }
  components_ = SelectComponents(info->components, GConfig->full_install, GConfig->engine_type,
                                 GConfig->install_config.client_type.value_or(-1));
  total_size_ = TotalSize(components_);
  SetComponentCount(components_.size());
  return true;
}

void Install::ForgetCachedComponentList() {
  if (!list_from_cache_) return;
  ComponentListCache(GConfig->data_dir).Forget(ChannelId());
  oem_table_.Delete(oem::ClientUpdateInfoKey(ChannelId()));
}

uint64_t Install::ChannelId() { return GConfig->install_config.channel_id.value_or(0); }

JobFailure Install::DigestMismatch(const data::Component& component, const std::string& md5, bool file_exists) {
  return {.code = kInstMd5Mismatch, .details = {file_exists ? 1 : 0}, .message = component.url, .message_1 = md5};
}

bool Install::WaitForFileLanded(const std::vector<std::wstring>& paths) {
  const auto first_missing = [&paths]() -> const std::wstring* {
    for (const auto& path : paths) {
      if (!FileExists(path)) return &path;
    }
    return nullptr;
  };
  for (int pass = 0; pass < kFileLandedPasses; ++pass) {
    if (!first_missing()) return true;
    stage_seams_.sleep(kFileLandedPause);
  }
  const std::wstring* missing = first_missing();
  if (!missing) return true;
  const size_t separator = missing->find_last_of(L"\\/");
  RecordFailure({.code = kInstExpectedFileMissing,
                 .message = WideToUtf8(separator == std::wstring::npos ? *missing : missing->substr(separator + 1))});
  Log("file not found, {}", WideToUtf8(*missing));
  return false;
}
