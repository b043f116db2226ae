#include "src/boot/config_sources.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "foundation/bounded_json.h"
#include "foundation/executable_path.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "src/config/default_folders.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/config/option_names.h"
#include "src/config/resumed_task_config.h"
#include "src/tool/auto_continue_install.h"

namespace {

constexpr uint16_t kTrailerMagic = 0x0EF4;

// Written by the reading of the configuration, on the main thread at
// start-up, before any reader.
std::optional<ContinueInstallTaskInfo> resumed_task;
constexpr size_t kTrailerSize = 40;
constexpr size_t kDigestOffset = 6;

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, &at) && read == size;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Clears the pseudo-protocol field of the install text, so the copies of the
// text that are handed on do not carry the URI.
void StripPseudoProtocol(GlobalConfig& g) {
  try {
    nlohmann::json install = ParseBoundedJsonOrThrow(g.install_json);
    const auto field = install.find("client_pseudo_protocol");
    if (field == install.end() || !field->is_string()) return;
    *field = "";
    g.install_json = install.dump();
    g.install_json_copy = g.install_json;
  } catch (const nlohmann::json::exception& error) {
    Log("install text kept with its pseudo-protocol, {}", error.what());
  }
}

// The install text of a resumed run: this installer's own appended
// configuration with the members a saved task may set taken from the task.
std::string ResumedInstallText(const std::string& task_text) {
  nlohmann::json install = nlohmann::json::object();
  if (const auto own = ::ReadInstallConfig(GetExePath())) {
    if (auto parsed = ParseBoundedJson(*own); parsed && parsed->is_object()) install = std::move(*parsed);
  }
  const std::optional<nlohmann::json> task = ParseBoundedJson(task_text);
  if (!task) Log("saved task's install text is not JSON");
  MergeInstallJson(install, ResumableTaskFields(task.value_or(nullptr), install));
  try {
    return install.dump();
  } catch (const nlohmann::json::exception& error) {
    Log("resumed install text not written, {}", error.what());
    return {};
  }
}

bool InitInstallConfig(GlobalConfig& g) {
  resumed_task.reset();
  if (g.options.exist(option::kAutoContinueInstall)) {
    g.fetch_app_detail = true;
    const auto task = TryGetContinueInstallTaskInfo();
    if (!task || (task->count != 1 && task->count != 2)) {
      Log("auto continue install but not find task info. abort!!");
      report(kContinueTaskMissing, 0, task ? task->installer_param : std::string(), task ? task->count : 0, 0);
      // Without a usable task the logon entry would start an installer that
      // stops at once at every logon: remove it.
      RemoveInstallerAutoStart();
      return false;
    }
    g.install_json = ResumedInstallText(task->installer_param);
    g.install_json_copy = g.install_json;
    g.resumed_task_count = task->count;
    RemoveContinueInstallTask(task->installer_param, task->count, 0);
    resumed_task = task;
  } else if (auto text = ::ReadInstallConfig(GetExePath())) {
    g.install_json = *text;
    g.install_json_copy = *text;
  }
  Log("install source: {}", g.install_json);

  nlohmann::json install;
  try {
    install = ParseBoundedJsonOrThrow(g.install_json);
  } catch (const nlohmann::json::exception& e) {
    Log("parse install json failed: {} raw: {}", e.what(), g.install_json);
    install = nullptr;
  }
  if (g.options.exist(option::kFromSource)) {
    const std::string text = WideToUtf8(g.options.get_text(option::kFromSource));
    Log("from source cmd: {}", text);
    bool merged = false;
    try {
      const nlohmann::json source = ParseBoundedJsonOrThrow(text);
      if (source.is_object() && source.contains("app_id")) g.fetch_app_detail = true;
      merged = MergeInstallJson(install, source);
    } catch (const nlohmann::json::exception&) {
    }
    if (!merged) Log("merge install json failed. raw: {}", text);
  }

  try {
    InstallConfig config;
    from_json(install, config);
    std::string text = install.dump();
    g.install_config = std::move(config);
    g.install_json = text;
    g.install_json_copy = std::move(text);
  } catch (const nlohmann::json::exception&) {
    Log("json to struct error");
  }
  Log("install source after merge: {}", g.install_json);

  if (g.install_config.carousel_image_url) {
    for (const auto& url : *g.install_config.carousel_image_url) g.carousel_images.push_back({false, url, {}});
  }
  if (!g.install_config.client_pseudo_protocol.value_or("").empty()) StripPseudoProtocol(g);

  const auto& main_version = g.install_config.pellora_main_version;
  if ((!main_version || *main_version == "1.0.0.0") && IsProductInstalled()) {
    g.install_config.pellora_main_version = WideToUtf8(MultiInst::Instance().GetMainVersion());
  }
  g.flags = g.install_config.ctrl_code.value_or(0);
  return true;
}

}  // namespace

std::optional<std::string> ReadInstallConfig(const std::wstring& path) {
  ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) {
    Log("GetFileSizeEx failed.");
    return std::nullopt;
  }
  const uint64_t file_size = static_cast<uint64_t>(size.QuadPart);
  unsigned char trailer[kTrailerSize] = {};
  if (file_size < kTrailerSize || !ReadAt(file.get(), file_size - kTrailerSize, trailer, kTrailerSize)) {
    Log("ReadFile read magic block failed.");
    return std::nullopt;
  }
  uint16_t magic = 0;
  uint32_t length = 0;
  std::memcpy(&magic, trailer, sizeof magic);
  std::memcpy(&length, trailer + 2, sizeof length);
  if (magic != kTrailerMagic || length == 0) {
    Log("compare magic failed.");
    return std::nullopt;
  }
  // The length is checked against what lies before the trailer before any
  // buffer is sized by it.
  if (length > file_size - kTrailerSize) {
    Log("ReadFile failed.");
    return std::nullopt;
  }
  std::vector<char> block(length, '\0');
  if (!ReadAt(file.get(), file_size - kTrailerSize - length, block.data(), length)) {
    Log("ReadFile failed.");
    return std::nullopt;
  }
  const char* digest_start = reinterpret_cast<const char*>(trailer + kDigestOffset);
  const std::string_view expected(digest_start, strnlen(digest_start, kTrailerSize - kDigestOffset));
  if (!EqualsIgnoringCase(Md5String(block.data(), length), expected)) {
    Log("install json md5 mismatch");
    return std::nullopt;
  }
  return std::string(block.data(), strnlen(block.data(), block.size()));
}

const std::optional<ContinueInstallTaskInfo>& ResumedTask() { return resumed_task; }

bool MergeInstallJson(nlohmann::json& target, const nlohmann::json& source) {
  try {
    target.update(source, true);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

bool GlobalConfig::Init() {
  if (!InitInstallConfig(*this)) return false;
  SetDefaultPaths();
  ParseCmd();
  ParseRid();
  Log("install version: {}", install_config.version.value_or(""));
  if (!IsProductInstalled()) {
    const uint64_t channel = install_config.channel_id.value_or(0);
    Log("set channel id: {}", channel);
    const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
    RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key, L"ChannelId", static_cast<int64_t>(channel));
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, L"InstallSource", Utf8ToWide(install_json));
  }
  return true;
}

void GlobalConfig::SetDefaultPaths() {
  DefaultFolders folders = ChooseDefaultFolders(SystemDrives(), QueryVolumeDiskNumber);
  ssd_drive = folders.ssd_drive;
  ssd_drives = std::move(folders.ssd_drives);
  install_dir = std::move(folders.install_dir);
  data_dir = std::move(folders.data_dir);
  component_dir = std::move(folders.component_dir);
}
