#include "src/tool/self_update.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>

#include <fmt/xchar.h>

#include "foundation/bounded_json.h"
#include "foundation/command_line.h"
#include "foundation/places/folder_entries.h"
#include "foundation/http/winhttp_client.h"
#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/places/program_in_held_folder.h"
#include "foundation/places/program_work_folder.h"
#include "foundation/strict_json.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"
#include "src/config/global_config.h"
#include "src/config/option_names.h"
#include "src/tool/env_info.h"
#include "src/tool/update_service.h"

std::string SelfUpdateDownloadUrl;
std::wstring SelfUpdateInstallerPath;

namespace {

constexpr char kSuccessMessage[] = "SUCCESS";
constexpr wchar_t kInstallerFileFormat[] = L"pellora_installer_{}.exe";
constexpr int64_t kInstallerNumberRange = 10000;
// The new installer's folder.
constexpr wchar_t kInstallerFolder[] = L"self-update";

int32_t NumberOrBool(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return strict_json::Number<int32_t>(value);
}

// A member of an object, null when it is missing.
const nlohmann::json& MemberOrNull(const nlohmann::json& object, const char* key) {
  static const nlohmann::json null;
  if (!object.is_object()) strict_json::ThrowWrongType(object, "object");
  const auto found = object.find(key);
  return found == object.end() ? null : *found;
}

bool Answered(const HttpResponse& response) { return !response.Failed() && !response.body.empty(); }

bool IsHttpsUrl(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// What keeps the downloaded installer unchanged until it has been started:
// its folder, which only administrators can write, held with every folder
// above it from the user's temporary folder down so none can be renamed, and
// the file itself, open for reading and shared for reading only.
struct HeldInstaller {
  HeldFolder folder;
  HeldProgram program;
};
HeldInstaller& Held() {
  static HeldInstaller* held = new HeldInstaller;  // lives until the process ends
  return *held;
}

// 0 to 9999 from the system clock's 100-nanosecond ticks since 1970.
int64_t InstallerFileNumber() {
  const auto ticks = std::chrono::time_point_cast<SystemDuration>(std::chrono::system_clock::now());
  return ticks.time_since_epoch().count() % kInstallerNumberRange;
}

// The folder for the new installer, administrators-only and held, on a local
// fixed drive (TakeProgramWorkFolder); empty when it cannot be had. What
// stands in its place in another form (a link put there) is removed first, as
// itself, never followed.
std::wstring PrepareInstallerFolder(HeldFolder& held) {
  if (const DWORD error = TakeProgramWorkFolder(kInstallerFolder, held)) {
    Log("self update folder fail, folder: {}, native code: {}", WideToUtf8(kInstallerFolder), error);
    return {};
  }
  return UsualPathForm(held.path());
}

// Removes what has the installer's file name in its folder, as itself.
void RemoveInstallerFile(const HeldFolder& folder) {
  const std::wstring name = std::filesystem::path(SelfUpdateInstallerPath).filename().wstring();
  if (const DWORD error = RemoveFolderEntry(ViewOf(folder), name)) {
    Log("self update file not removed, name: {}, native code: {}", WideToUtf8(name), error);
  }
}

}  // namespace

void from_json(const nlohmann::json& json, DownloaderPolicy& policy) {
  policy.need_update = NumberOrBool(json.at("need_update"));
  policy.policy_id = NumberOrBool(json.at("policy_id"));
  policy.supply_id = NumberOrBool(json.at("supply_id"));
  policy.download_url = strict_json::String(json.at("download_url"));
}

SelfUpdateLimits DefaultSelfUpdateLimits() {
  SelfUpdateLimits limits;
  limits.policy_request.connect_timeout_ms = update_service::kSelfUpdateConnectTimeoutMs;
  limits.policy_request.total_timeout_ms = update_service::kSelfUpdatePolicyTimeoutMs;
  limits.policy_request.https_only = true;
  limits.download.connect_timeout_ms = update_service::kSelfUpdateConnectTimeoutMs;
  limits.download.stall_timeout_ms = update_service::kSelfUpdateDownloadStallMs;
  limits.download.https_only = true;
  const int step_ms = update_service::kSelfUpdateWinHttpStepTimeoutMs;
  limits.policy_fallback = WinHttpTimeouts{step_ms, step_ms, step_ms, step_ms};
  limits.download_fallback =
      WinHttpTimeouts{step_ms, step_ms, step_ms, static_cast<int>(update_service::kSelfUpdateDownloadStallMs)};
  return limits;
}

std::optional<std::string> BuildSelfUpdateRequest() {
  try {
    const nlohmann::json request{{"env_info", GetEnvInfo()},
                                 {"report_data", GConfig->install_json_copy},
                                 {"version", GConfig->install_config.version.value_or("1.0.0.0")}};
    return request.dump();
  } catch (const std::exception& error) {
    Log("self update request fail, message: {}", error.what());
    return std::nullopt;
  }
}

bool IsNeedSelfUpdate() {
  return IsNeedSelfUpdate(UpdateServiceUrl(update_service::kDownloaderPolicyPath), DefaultSelfUpdateLimits());
}

bool IsNeedSelfUpdate(const std::string& url, const SelfUpdateLimits& limits) {
  const std::optional<std::string> body = BuildSelfUpdateRequest();
  if (!body) return false;
  HttpResponse response = CurlPostJson(url, *body, http_constants::kDefaultBusinessId, limits.policy_request);
  if (!Answered(response)) {
    response = WinHttpPost(url, *body, "", http_constants::kDefaultBusinessId, limits.policy_fallback);
    if (!Answered(response)) {
      Log("http request fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
      return false;
    }
  }
  try {
    const nlohmann::json answer = ParseBoundedJsonOrThrow(response.body);
    if (strict_json::String(MemberOrNull(answer, "msg")) != kSuccessMessage) return false;
    const auto policy = MemberOrNull(answer, "data").get<DownloaderPolicy>();
    SelfUpdateDownloadUrl = policy.download_url;
    return policy.need_update == 1;
  } catch (const nlohmann::json::exception& error) {
    Log("json parse fail, message: {}", error.what());
    return false;
  }
}

bool Update() { return Update(DefaultSelfUpdateLimits()); }

bool Update(const SelfUpdateLimits& limits) {
  HeldInstaller& held = Held();
  held = HeldInstaller{};
  const std::wstring folder = PrepareInstallerFolder(held.folder);
  if (folder.empty()) {
    SelfUpdateInstallerPath.clear();
    return false;
  }
  SelfUpdateInstallerPath = (std::filesystem::path(folder) / fmt::format(kInstallerFileFormat, InstallerFileNumber()))
                                .wstring();
  RemoveInstallerFile(held.folder);
  if (!IsHttpsUrl(SelfUpdateDownloadUrl)) {
    Log("http download refused, not an https url: {}", SelfUpdateDownloadUrl);
    return false;
  }
  HttpResponse response = CurlDownload(SelfUpdateDownloadUrl, SelfUpdateInstallerPath, limits.download);
  if (response.Failed()) {
    // What libcurl left is not the installer; the fallback starts afresh.
    RemoveInstallerFile(held.folder);
    response = WinHttpDownload(SelfUpdateDownloadUrl, SelfUpdateInstallerPath, nullptr, limits.download_fallback);
    if (response.Failed()) {
      Log("http download fail, error_code: {}, http_code: {}", response.error_code, response.http_code);
      return false;
    }
  }
  // From here until it is started no one may write, rename or remove it, and
  // it must be the plain file written into the held folder; what starts is
  // then checked to be that very file.
  const std::wstring name = std::filesystem::path(SelfUpdateInstallerPath).filename().wstring();
  if (const DWORD error = HoldProgramInFolder(held.folder, name, held.program)) {
    Log("self update file not held, path: {}, native code: {}", WideToUtf8(SelfUpdateInstallerPath), error);
    return false;
  }
  return true;
}

bool LaunchUpdatedInstaller() {
  const std::wstring parameters = UpdatedInstallerParameters(GetCommandLineW());
  ScopedKernelHandle process;
  const DWORD error = StartHeldProgram(Held().program, parameters, process);
  if (error != ERROR_SUCCESS) Log("start new installer fail, native code: {}", error);
  Held() = HeldInstaller{};
  return error == ERROR_SUCCESS;
}

std::wstring UpdatedInstallerParameters(std::wstring_view command_line) {
  // Each argument as this run read it, written so the new installer reads
  // the same; the appended option can never end up inside one of them.
  const std::wstring text(command_line);
  int count = 0;
  ScopedLocalMemory argv_memory(CommandLineToArgvW(text.c_str(), &count));
  const auto* argv = static_cast<wchar_t**>(argv_memory.get());
  std::wstring parameters;
  for (int i = 1; argv && i < count; ++i) parameters += QuoteForArgv(argv[i]) + L" ";
  parameters += BuildCommandLineW({{option::kDisableSelfUpdate, L"1"}});
  return parameters;
}
