// The environment record from what the installer's own services know. The
// graphics adapter and the maker's device-identifier value have no probe
// here yet and keep the record's defaults.
#include "src/tool/env_info.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>

#include "foundation/cpu_info.h"
#include "foundation/drive_choice.h"
#include "foundation/hardware_summary.h"
#include "foundation/locale_info.h"
#include "foundation/multi_inst.h"
#include "foundation/process_lookup.h"
#include "foundation/product_files.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"
#include "src/shell/store_switches.h"

namespace {

// Product types whose recorded versions the record carries.

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

// Creation time of a folder in seconds since 1970, 0 when it cannot be read.
uint64_t FolderCreationTime(const std::wstring& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (folder.empty() || !GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) return 0;
  const uint64_t ticks = (static_cast<uint64_t>(data.ftCreationTime.dwHighDateTime) << 32) |
                         data.ftCreationTime.dwLowDateTime;
  return ticks > kUnixEpochTicks ? (ticks - kUnixEpochTicks) / kTicksPerSecond : 0;
}

std::string UpperAscii(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return c < 0x80 ? static_cast<wchar_t>(std::towupper(c)) : c; });
  return WideToUtf8(text);
}

}  // namespace

EnvInfo GetEnvInfo() {
  const MultiInst& product = MultiInst::Instance();
  const HardwareSummary& hardware = HardwareSummary::Instance();
  EnvInfo info;
  info.client_type = product.GetClientType();
  info.cpu_core_number = hardware.cpu_count;
  info.physical_memory = hardware.memory_gb;
  info.is_auto_pre_download = GetPreDownloadSwitch();
  info.is_open_market = FindProcessIdByName(product_files::kStore) != 0 ? 1 : 0;
  info.vt_state = GetVirtualizationState();
  info.hyperv_state = IsHyperVEnabled();
  info.tesk_version = WideToUtf8(product.GetVersion(ProductType::kBox));
  info.pellora_version = WideToUtf8(product.GetVersion(ProductType::kApplication));
  info.architecture = hardware.arch;
  info.architecture_machine = hardware.native_arch;
  info.cpu_vendor = hardware.cpu_vendor;
  info.cpu_model = hardware.cpu_brand;
  info.guid = TrovelClient::TrovelDeviceId();
  info.image_version = WideToUtf8(product.GetVersion(ProductType::kImage));
  info.locale = WideToUtf8(GetUserLocale());
  info.main_version = WideToUtf8(product.GetMainVersion());
  info.media_channel = std::to_string(product.GetChannelId());
  info.region = UpperAscii(GetUserRegion());
  info.system_version = hardware.os_version;
  info.max_disk_size = FindDataDrive().free;
  info.kro_install_time = FolderCreationTime(product.GetInstallPath(false));
  const int64_t launch_time = product.GetAppStoreLaunchTime();
  info.kro_open_time = launch_time > 0 ? static_cast<uint64_t>(launch_time) : 0;
  return info;
}
