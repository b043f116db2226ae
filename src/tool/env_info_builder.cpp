// The environment record: the facts that cannot change while the process
// runs are gathered once into a template; each call copies it and reads the
// changing facts afresh.
#include "src/tool/env_info_builder.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "common/device_ids/vesko_nolv.h"
#include "common/probes/graphic_info_detector.h"
#include "common/probes/vt_driver_probe.h"
#include "foundation/cpu_info.h"
#include "foundation/drive_choice.h"
#include "foundation/hardware_summary.h"
#include "foundation/locale_info.h"
#include "foundation/multi_inst.h"
#include "foundation/os_info.h"
#include "foundation/process_lookup.h"
#include "foundation/product_files.h"
#include "foundation/text_encoding.h"
#include "src/shell/store_switches.h"
#include "src/tool/env_info.h"

namespace {

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
constexpr uint64_t kTicksPerSecond = 10000000ull;

// Creation time of a folder in seconds since 1970, 0 when it cannot be read.
uint64_t FolderCreationTime(const std::wstring& folder) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (folder.empty() || !GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) return 0;
  return FileTimeToUnixSeconds(data.ftCreationTime);
}

EnvInfo MakeTemplate() {
  EnvInfo info;
  const HardwareSummary& hardware = HardwareSummary::Instance();
  info.cpu_core_number = hardware.cpu_count;
  info.physical_memory = hardware.memory_gb;
  info.architecture = hardware.arch;
  info.architecture_machine = hardware.native_arch;
  info.cpu_vendor = hardware.cpu_vendor;
  info.cpu_model = hardware.cpu_brand;
  info.system_version = hardware.os_version;
  info.locale = WideToUtf8(GetUserLocale());
  info.max_disk_size = FindDataDrive().free;
  GraphicInfoDetector& detector = GraphicInfoDetector::Instance();
  detector.WaitOpenglInfo();
  info.graphics_model = detector.opengl_renderer;
  info.graphics_vendor = detector.vendor_class;
  info.guid = vesko_nolv::VeskoNolv::getGuid();
  return info;
}

int DriverVtState() {
  // Lives to the end of the process, with the state of its one probe.
  return ProbeVtByDriver(VtDriverProbe::Instance());
}

}  // namespace

uint64_t FileTimeToUnixSeconds(const FILETIME& time) {
  const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks > kUnixEpochTicks ? (ticks - kUnixEpochTicks) / kTicksPerSecond : 0;
}

std::string RegionText(const std::wstring& region) {
  std::string text = WideToUtf8(region);
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 ? static_cast<char>(std::toupper(byte)) : c;
  });
  return text;
}

int EnvVtState(bool windows7, int cpu_support, const std::function<int()>& driver_probe,
               const std::function<int()>& system_state) {
  if (!windows7) return system_state();
  return cpu_support == 1 ? driver_probe() : 0;
}

EnvInfo GetEnvInfo() {
  // Never destroyed: requests made while the process exits copy it.
  static const EnvInfo* const statics = new EnvInfo(MakeTemplate());
  const MultiInst& product = MultiInst::Instance();
  EnvInfo info = *statics;
  info.tesk_version = WideToUtf8(product.GetVersion(ProductType::kBox));
  info.pellora_version = WideToUtf8(product.GetVersion(ProductType::kApplication));
  info.client_type = product.GetClientType();
  info.oem_type = 0;
  info.hyperv_state = IsHyperVEnabled();
  info.image_version = WideToUtf8(product.GetVersion(ProductType::kImage));
  info.main_version = WideToUtf8(product.GetMainVersion());
  info.media_channel = std::to_string(static_cast<uint32_t>(product.GetChannelId()));
  const bool windows7 = IsWindows7();
  info.vt_state = EnvVtState(windows7, windows7 ? IsCpuVirtualizationSupported() : 0, DriverVtState,
                             GetVirtualizationState);
  info.login_openid.clear();
  info.login_type.clear();
  info.vesko = vesko_nolv::VeskoNolv::getVesko();
  info.region = RegionText(GetUserRegion());
  info.is_auto_pre_download = GetPreDownloadSwitch();
  info.is_open_market = FindProcessIdByName(product_files::kStore) != 0 ? 1 : 0;
  info.kro_install_time = FolderCreationTime(product.GetInstallPath(false));
  const int64_t launch_time = product.GetAppStoreLaunchTime();
  info.kro_open_time = launch_time > 0 ? static_cast<uint64_t>(launch_time) : 0;
  return info;
}
