// The installer's process-wide configuration and result record. `GConfig`
// points at its one instance, built by static initialisation (defaults and
// the parsed command line) before the entry runs, filled at start-up and
// read by every thread without a lock; only the experiment id and the
// failure record, which the job writes while others may read them, have a
// mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kits/cmdline/cmdline.h"
#include "src/config/exit_code.h"
#include "src/config/install_config.h"

// Result of the run; the process exit code once the start-up has succeeded.
enum InstErrorCode : int32_t {
  kInstSuccess = 0,
  kInstRequestComponentsFailed = 1,
  kInstDownloadFailed = 2,
  kInstSetupFailed = 3,
  kInstRegistryWriteFailed = 4,
  kInstExtractFailed = 5,
  kInstComponentsInvalid = 6,
  kInstMd5Mismatch = 7,
  kInstReleasePluginFailed = 8,
  kInstExpectedFileMissing = 9,
  kInstAnotherInstallerRunning = 101,
  kInstCancelled = 102,
  kInstExitTimeout = 103,
  kInstRequestJsonFailed = 104,
};

// Control flags of ctrl_code.
enum ControlFlag : uint32_t {
  kFlagRequestEnvTest = 1,   // the store runs its environment check afterwards
  kFlagRelateEngine = 2,     // the install concerns the engine only
  kFlagShowProgress = 4,     // app install mode with progress
  kFlagUninstallOnAbandon = 8,
};

struct InstallerOptions {
  bool is_show_progress = false;
  bool is_relate_engine = false;
  bool is_request_envtest = false;
};
void to_json(nlohmann::json& json, const InstallerOptions& options);
InstallerOptions InstallerOptionsFromFlags(uint32_t flags);

struct CarouselImage {
  bool downloaded = false;
  std::string url;
  // The name the window toolkit holds the downloaded picture by (it never
  // passes through a file); empty until it arrived.
  std::wstring picture;
};

// 100-nanosecond units, as the system clock counts on Windows.
using SystemDuration = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
using SystemTimePoint = std::chrono::time_point<std::chrono::system_clock, SystemDuration>;

class GlobalConfig {
 public:
  // Registers the options and parses the process's own command line.
  GlobalConfig();
  // The same from an argument vector (argv[0] is the program).
  explicit GlobalConfig(const std::vector<std::wstring>& argv);

  GlobalConfig(const GlobalConfig&) = delete;
  GlobalConfig& operator=(const GlobalConfig&) = delete;

  // Fills the configuration from its sources at start-up.
  bool Init();
  // Chooses the install, data and component folders from the drives.
  void SetDefaultPaths();
  // Applies the given command-line options.
  void ParseCmd();
  // Takes the recommend id out of the client pseudo-protocol.
  void ParseRid();

  InstallConfig install_config;
  uint32_t flags = 0;
  int32_t resumed_task_count = 0;
  int32_t from = 0;
  cmdline::parser options;
  bool full_install = false;
  bool disable_self_update = false;
  bool show_install_tips = false;
  ExitCode exit_code;
  // The failure record, under failure_mutex: an exit that gives up waiting
  // for the job reports it while the job may still write it.
  int32_t detail_codes[4] = {0, 0, 0, 0};
  std::string error_message;
  std::string error_message_1;
  std::string error_message_2;
  std::string current_component;
  std::mutex failure_mutex;
  wchar_t ssd_drive = 0;
  std::vector<wchar_t> ssd_drives;
  std::wstring component_dir;
  std::wstring install_dir;
  std::wstring data_dir;
  bool user_consent = false;
  std::vector<CarouselImage> carousel_images;
  bool desktop_link_toggled = false;
  std::string sdk_product;
  int32_t install_ui = 0;
  int32_t engine_type = 0;
  int32_t install_action = 0;
  std::string experiment_id;
  std::string install_json;
  std::string install_json_copy;
  std::string rid;
  int32_t disk_strategy = -1;
  SystemDuration install_duration{0};
  SystemTimePoint install_start_time{};
  std::string window_config;
  std::mutex experiment_id_mutex;
  bool fetch_app_detail = false;

 private:
  void RegisterOptions();
};

// The one instance; set by static initialisation before the entry runs and
// never destroyed.
extern GlobalConfig* const GConfig;

std::string GetExperimentId();
// The component a stage works on now (empty between components), under the
// failure record's mutex.
void SetCurrentComponent(std::string name);

// Whether the run carries an app for the store to install afterwards.
bool IsAppTask();
// Whether the SDK host started the install.
bool IsFromPckroSdk();
