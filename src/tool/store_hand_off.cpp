/*
 * Builds the three store URIs from the install configuration, the install JSON and the installer
 * options, then delivers one. Delivery first looks for a running store process and sends it
 * message 10003 with the URI under "content". Only when no store runs or that send fails is the
 * store program started with the from, pseudo-protocol and, when asked, silent options. The
 * install JSON is parsed again on each call that needs it, and a parse or type failure falls back
 * to null, an empty text or the bare options.
 */
#include "src/tool/store_hand_off.h"

#include <memory>

#include <fmt/format.h>

#include "foundation/bounded_json.h"
#include "foundation/command_line.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/process_lookup.h"
#include "foundation/product_files.h"
#include "foundation/shell_execute.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_packet.h"
#include "src/config/option_names.h"

namespace {

// BuildInstallAppUri fills these in order: channel, app id, app type, apk channel, client type,
// extra info, then the encoded options as report_info; silent is fixed at 1.
constexpr char kInstallAppUri[] =
    "pellora://app/installAndNoticeDownloader?kro_downloader_channel_id={}&pkgname={}&game_type={}&apk_channel={}"
    "&silent=1&client_type={}&extra_info={}&report_info={}";
// Unlike the install URI, silent and app_pullup_type come from the configuration, and report_info
// is the merged report text.
constexpr char kCallAppUri[] =
    "pellora://app/callAppAutoAdaptiveEnv?kro_downloader_channel_id={}&pkgname={}&game_type={}&extra_info={}"
    "&report_info={}&silent={}&app_pullup_type={}&client_type={}&window_config={}";
constexpr char kWindowActiveUri[] =
    "pellora://client/windowActive?kro_downloader_channel_id={}&report_info={}&silent={}&client_type={}";
// A call-app URI of a configuration without app_pullup_type.
constexpr int32_t kDefaultAppPullupType = 2;

// Keys of the install JSON and of the extra info.
constexpr char kExtraInfoKey[] = "extra_info";
constexpr char kReportInfoKey[] = "report_info";
constexpr char kApkChannelKey[] = "apk_channel";
constexpr char kSourceKey[] = "source";
constexpr char kSourceInstaller[] = "installer";
constexpr char kShowEnvCheckKey[] = "show_env_check";

// The store: its program in the application folder, its options, and the
// message that hands a URI to a running store.
constexpr char kFromInstaller[] = "1002";
constexpr int32_t kPseudoProtocolMessage = 10003;
constexpr char kContentKey[] = "content";

const InstallConfig& Config() { return GConfig->install_config; }

// Only pullup_type 1 starts the store without the silent option; any other value, such as 0 or 2,
// counts as silent.
bool SilentStart() { return Config().pullup_type != 1; }

// Sets every key of `source` in `target`; an object under a key `target`
// already holds is merged into that value the same way.
void MergeInto(nlohmann::json& target, const nlohmann::json& source) {
  // A report_info that is not an object throws, and GetReportInfo then keeps the options alone.
  if (!source.is_object()) throw nlohmann::json::type_error::create(302, "report_info is not an object", &source);
  for (const auto& [key, value] : source.items()) {
    const auto existing = target.find(key);
    // Objects on both sides merge key by key; any other value, arrays included, replaces the
    // target's. E.g. {"a":{"x":1}} with source {"a":{"y":2},"b":[3]} gives
    // {"a":{"x":1,"y":2},"b":[3]}.
    if (value.is_object() && existing != target.end()) {
      if (!existing->is_object()) {
        throw nlohmann::json::type_error::create(302, "cannot merge an object into " + key, &source);
      }
      MergeInto(*existing, value);
    } else {
      target[key] = value;
    }
  }
}

// Adds the installer's marks to the extra info; an extra info that is
// neither null nor an object goes on unchanged.
void MarkExtraInfo(nlohmann::json& extra, const bool* show_env_check) {
  // A null extra becomes an object at the first insert; an array, text or number makes operator[]
  // throw, which is caught and logged, leaving it as it was.
  try {
    extra[kSourceKey] = kSourceInstaller;
    if (show_env_check) extra[kShowEnvCheckKey] = *show_env_check;
  } catch (const nlohmann::json::exception& e) {
    Log("json insert fail, message: {}", e.what());
  }
}

// Becomes the install URI's report_info, without the install JSON's report_info merged in.
std::string EncodedOptions() { return UrlEncode(nlohmann::json(GetInstallerOptions()).dump()); }

}  // namespace

InstallerOptions GetInstallerOptions() {
  // Computed from GConfig->flags at the first call; later flag changes are not seen.
  static const InstallerOptions options = InstallerOptionsFromFlags(GConfig->flags);
  return options;
}

nlohmann::json GetExtraInfo() {
  const std::string& text = GConfig->install_json;
  // No install JSON, one that fails to parse, one that is not an object, or one without the key
  // all give null.
  if (text.empty()) return nullptr;
  try {
    const nlohmann::json install = ParseBoundedJsonOrThrow(text);
    if (install.is_object() && install.contains(kExtraInfoKey)) return install.at(kExtraInfoKey);
  } catch (const nlohmann::json::exception& e) {
    Log("json parse fail, message: {}", e.what());
  }
  return nullptr;
}

std::string GetReportInfo() {
  nlohmann::json options = GetInstallerOptions();
  const std::string& text = GConfig->install_json;
  if (!text.empty()) {
    try {
      const nlohmann::json install = ParseBoundedJsonOrThrow(text);
      if (install.is_object() && install.contains(kReportInfoKey)) {
        // Merging works on a copy, so a throw halfway through leaves the options as they were.
        nlohmann::json merged = options;
        MergeInto(merged, install.at(kReportInfoKey));
        options = std::move(merged);
      }
    } catch (const nlohmann::json::exception& e) {
      Log("json parse fail, message: {}", e.what());
    }
  }
  return options.dump();
}

std::string GetApkChannel() {
  const nlohmann::json extra = GetExtraInfo();
  if (!extra.is_object() || !extra.contains(kApkChannelKey)) return {};
  try {
    // A value that is not text, such as a number, throws here and yields an empty channel.
    return extra.at(kApkChannelKey).get<std::string>();
  } catch (const nlohmann::json::exception& e) {
    Log("json parse fail, message: {}", e.what());
    return {};
  }
}

std::string BuildInstallAppUri(bool show_env_check) {
  nlohmann::json extra = GetExtraInfo();
  MarkExtraInfo(extra, &show_env_check);
  const InstallConfig& c = Config();
  // Missing configuration values are written as channel 0, app id "", app type 0 and client type
  // -1.
  return fmt::format(kInstallAppUri, c.channel_id.value_or(0), UrlEncode(c.app_id.value_or(std::string())),
                     c.app_type.value_or(0), UrlEncode(GetApkChannel()), c.client_type.value_or(-1),
                     UrlEncode(extra.dump()), EncodedOptions());
}

std::string BuildCallAppUri() {
  const InstallConfig& c = Config();
  // E.g. pullup_type 1 with neither flag set gives silent=0; pullup_type 2, or either flag, gives
  // 1.
  const bool silent = c.pullup_type == 2 || (GConfig->flags & (kFlagRelateEngine | kFlagShowProgress)) != 0;
  nlohmann::json extra = GetExtraInfo();
  MarkExtraInfo(extra, nullptr);
  return fmt::format(kCallAppUri, c.channel_id.value_or(0), UrlEncode(c.app_id.value_or(std::string())),
                     c.app_type.value_or(0), UrlEncode(extra.dump()), UrlEncode(GetReportInfo()), silent ? 1 : 0,
                     c.app_pullup_type.value_or(kDefaultAppPullupType), c.client_type.value_or(-1),
                     UrlEncode(GConfig->window_config));
}

std::string BuildWindowActiveUri() {
  const InstallConfig& c = Config();
  return fmt::format(kWindowActiveUri, c.channel_id.value_or(0), UrlEncode(GetReportInfo()),
                     c.pullup_type != 1 ? 1 : 0, c.client_type.value_or(-1));
}

bool LaunchMarketInstallApp(bool show_env_check) {
  const std::string uri = BuildInstallAppUri(show_env_check);
  Log("send install app protocol {}", uri);
  return LaunchMarketEx(uri, SilentStart());
}

bool LaunchMarketWithApp(std::string& uri) {
  // The URI is stored before delivery, so the caller has it for its report even when delivery
  // fails.
  uri = BuildCallAppUri();
  return LaunchMarketEx(uri, SilentStart());
}

bool LaunchMarketWindowActive(std::string& uri) {
  uri = BuildWindowActiveUri();
  return LaunchMarketEx(uri, SilentStart());
}

bool LaunchMarketEx(const std::string& uri, bool silent) {
  if (FindProcessIdByName(product_files::kStore) != 0) {
    auto packet = std::make_shared<ipc::IpcPacket>(ipc::ClientType::kAppStore, kPseudoProtocolMessage,
                                                   nlohmann::json{{kContentKey, uri}}, true);
    // A failed send falls through to starting the store program with the URI.
    if (ipc::Send(packet, true)) return true;
    Log("ipc pseudo protocol fail, protocol_string: {}", uri);
  }
  OptionMap options{{store_option::kFrom, kFromInstaller}, {store_option::kPseudoProtocol, uri}};
  // The silent option is written with an empty value.
  if (silent) options[store_option::kSilent] = "";
  const std::wstring store =
      MultiInst::Instance().GetProductDir(ProductType::kApplication, true) + L"\\" + product_files::kStore;
  const DWORD result = ShellExecuteOpen(store, BuildCommandLine(options), false, L"", true, 0);
  // A result of 0 means the store was started; any other value is logged with the URI.
  if (result == 0) return true;
  Log("execute store fail, error_code: {}, protocol_string: {}", result, uri);
  return false;
}
