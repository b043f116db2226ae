#include "src/config/global_config.h"

#include <windows.h>
#include <shellapi.h>

#include <utility>

#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/url_query.h"
#include "src/config/option_names.h"

namespace {

std::vector<std::wstring> ProcessArguments() {
  int count = 0;
  ScopedLocalMemory argv_memory(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::wstring> argv;
  auto* argv_list = static_cast<wchar_t**>(argv_memory.get());
  for (int i = 0; argv_list && i < count; ++i) argv.emplace_back(argv_list[i]);
  return argv;
}

GlobalConfig& Instance() {
  // Never destroyed: detached threads (a job left running at exit, the
  // environment report) read and write it while the process exits.
  static GlobalConfig* const config = new GlobalConfig;
  return *config;
}

}  // namespace

GlobalConfig* const GConfig = &Instance();

void to_json(nlohmann::json& json, const InstallerOptions& options) {
  json = nlohmann::json{{"is_show_progress", options.is_show_progress},
                        {"is_relate_engine", options.is_relate_engine},
                        {"is_request_envtest", options.is_request_envtest}};
}

InstallerOptions InstallerOptionsFromFlags(uint32_t flags) {
  return InstallerOptions{(flags & kFlagShowProgress) != 0, (flags & kFlagRelateEngine) != 0,
                          (flags & kFlagRequestEnvTest) != 0};
}

GlobalConfig::GlobalConfig() : GlobalConfig(ProcessArguments()) {}

GlobalConfig::GlobalConfig(const std::vector<std::wstring>& argv) {
  RegisterOptions();
  options.parse(argv);
}

void GlobalConfig::RegisterOptions() {
  options.add_uint64(option::kForceChannel, 0);
  options.add_int(option::kMode, 0);
  options.add_int(option::kPullupType, 0);
  options.add_int(option::kShowInstallTips, 0);
  options.add_int(option::kDisableSelfUpdate, 0);
  options.add_int(option::kFullInstall, 0);
  options.add_int(option::kAutoStartMarket, 0);
  options.add_int(option::kClientType, 0);
  options.add_int(option::kCreateDesktopLink, 0);
  options.add_int(option::kCreateStartMenuLink, 0);
  options.add_int(option::kEngineType, 0);
  options.add_int(option::kInstallAction, 0);
  options.add_int(option::kInstallUi, 0);
  options.add_int(option::kAppInstallMode, 0);
  options.add_int(option::kAutoAuthorize, 0);
  options.add_int(option::kAutoContinueInstall, 0);
  options.add_text(option::kAppId, L"");
  options.add_text(option::kFromSource, L"");
  options.add_int(option::kFrom, 0);
  options.add_text(option::kDownloadDirectory, L"");
  options.add_text(option::kPseudoProtocol, L"");
  options.add_text(option::kSdkProduct, L"");
  options.add_text(option::kWindowConfig, L"");
}

void GlobalConfig::ParseCmd() {
  InstallConfig& c = install_config;
  auto given = [this](const wchar_t* name) { return options.exist(name); };
  auto integer = [this](const wchar_t* name) { return options.get_int(name); };
  auto text = [this](const wchar_t* name) { return WideToUtf8(options.get_text(name)); };

  if (given(option::kForceChannel)) {
    const uint64_t origin = c.channel_id.value_or(0);
    c.channel_id = options.get_uint64(option::kForceChannel);
    Log("[ForceChannel][Origin]:{} [Force]: {}", origin, *c.channel_id);
  }
  if (given(option::kPullupType)) c.pullup_type = integer(option::kPullupType);
  if (given(option::kMode)) c.install_mode = integer(option::kMode);
  if (given(option::kShowInstallTips)) show_install_tips = integer(option::kShowInstallTips) != 0;
  if (given(option::kDisableSelfUpdate)) disable_self_update = integer(option::kDisableSelfUpdate) != 0;
  if (given(option::kFullInstall)) full_install = integer(option::kFullInstall) != 0;
  if (given(option::kAutoStartMarket)) c.auto_start_market = static_cast<uint32_t>(integer(option::kAutoStartMarket));
  if (given(option::kClientType)) c.client_type = integer(option::kClientType);
  if (given(option::kCreateDesktopLink)) {
    c.create_desktop_link = static_cast<uint32_t>(integer(option::kCreateDesktopLink));
  }
  if (given(option::kCreateStartMenuLink)) {
    c.create_start_menu_link = static_cast<uint32_t>(integer(option::kCreateStartMenuLink));
  }
  if (given(option::kAppId)) c.app_id = text(option::kAppId);
  if (given(option::kAppInstallMode)) flags |= kFlagShowProgress;
  if (given(option::kPseudoProtocol)) c.client_pseudo_protocol = text(option::kPseudoProtocol);
  if (given(option::kAutoAuthorize)) c.auto_authorize = static_cast<uint32_t>(integer(option::kAutoAuthorize));
  if (given(option::kDownloadDirectory)) component_dir = options.get_text(option::kDownloadDirectory);
  if (given(option::kEngineType)) engine_type = integer(option::kEngineType);
  if (given(option::kInstallAction)) install_action = integer(option::kInstallAction);
  if (given(option::kInstallUi)) install_ui = integer(option::kInstallUi);
  if (given(option::kSdkProduct)) sdk_product = text(option::kSdkProduct);
  if (given(option::kWindowConfig)) window_config = text(option::kWindowConfig);
  if (given(option::kFrom)) from = integer(option::kFrom);

  Log("[PullupType]: {} [InstallMode]: {}", c.pullup_type.value_or(0), c.install_mode.value_or(0));
}

void GlobalConfig::ParseRid() {
  const std::string& protocol = install_config.client_pseudo_protocol.value_or(std::string());
  if (protocol.empty()) return;
  const ParsedUrl parsed = ParseUrlQuery(protocol);
  const auto found = parsed.query.find("rid");
  rid = found != parsed.query.end() ? found->second : std::string();
}

std::string GetExperimentId() {
  std::lock_guard lock(GConfig->experiment_id_mutex);
  return GConfig->experiment_id;
}

void SetCurrentComponent(std::string name) {
  std::lock_guard lock(GConfig->failure_mutex);
  GConfig->current_component = std::move(name);
}

bool IsAppTask() {
  const InstallConfig& c = GConfig->install_config;
  const std::string app_id = c.app_id.value_or(std::string());
  if (app_id.empty()) return false;
  if (app_id.starts_with("com.pckrosdk.install.")) return false;
  return c.app_pullup_type != 2;
}

bool IsFromPckroSdk() { return GConfig->install_config.source_trace == std::string("PckroSdk"); }
