#include "common/report/volatile_params.h"

#include <windows.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "common/device_ids/nolv_helper.h"
#include "common/device_ids/vesko_id.h"
#include "common/probes/graphic_info_detector.h"
#include "common/probes/security_software.h"
#include "common/probes/wifi_helper.h"
#include "foundation/drive_probes.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"

namespace param {

namespace {

constexpr int64_t kNeverWritten = -2;
constexpr double kBaseDpi = 96.0;
constexpr double kMillimetresPerInch = 25.4;
constexpr uint32_t kLeafFeatures = 1;
constexpr uint32_t kLeafExtendedFeatures = 7;
constexpr uint32_t kEcxAvx = 1u << 28;
constexpr uint32_t kEcxAes = 1u << 25;
constexpr uint32_t kEcxMovbe = 1u << 22;
constexpr uint32_t kEbxAvx2 = 1u << 5;

const MultiInst& Product() { return MultiInst::Instance(); }

std::string Version(ProductType type) { return WideToUtf8(Product().GetVersion(type)); }

int64_t MachineQword(const wchar_t* name, int64_t default_value) {
  return RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, Product().GetRegKey(ProductType::kMainProduct), name,
                      default_value);
}

int64_t UserQword(const std::wstring& key, const wchar_t* name, int64_t default_value) {
  return RegReadQword(HKEY_CURRENT_USER, RegView::k64, key, name, default_value);
}

std::wstring ApplicationKey() { return Product().GetRegKey(ProductType::kApplication); }

std::string GetEmpty() { return {}; }

std::string GetClientType() {
  const int client_type = Product().GetClientType();
  return client_type == -1 ? std::string() : std::to_string(client_type);
}

std::string GetResolution() {
  return fmt::format("{}x{}", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

std::string GetMemoryAvailPhys() {
  MEMORYSTATUSEX status{sizeof(status)};
  return MemoryAvailText(GlobalMemoryStatusEx(&status) ? std::optional<uint64_t>(status.ullAvailPhys) : std::nullopt);
}

std::string GetVdiDiskBusType() {
  static std::once_flag detected;
  std::call_once(detected, DetectImageDiskBusType);
  return std::to_string(ImageDiskBusType());
}

// The detector lives to the end of the process; its facts do not change
// after it is made, so they are copied without its lock.
const GraphicInfoDetector& Detector() { return GraphicInfoDetector::Instance(); }

// The getters' own state is never destroyed: reports made while the process
// exits still call them.
std::shared_mutex& Nolv40Lock() {
  static auto* const lock = new std::shared_mutex;
  return *lock;
}

std::shared_mutex& Nolv32Lock() {
  static auto* const lock = new std::shared_mutex;
  return *lock;
}

std::string GetNolv40() {
  std::shared_lock lock(Nolv40Lock());
  return nolv_helper::ReadPersistedNolv().nolv40;
}

std::string GetNolv32() {
  std::shared_lock lock(Nolv32Lock());
  return nolv_helper::ReadPersistedNolv().nolv32;
}

}  // namespace

uint32_t CpuSpecialInstructionFrom(const CpuidReader& cpuid) {
  const uint32_t max_leaf = cpuid(0).eax;
  uint32_t value = 0;
  if (max_leaf >= kLeafFeatures) {
    const uint32_t ecx = cpuid(kLeafFeatures).ecx;
    if (ecx & kEcxAvx) value += 1;
    if (ecx & kEcxAes) value += 100;
    if (ecx & kEcxMovbe) value += 1000;
  }
  if (max_leaf >= kLeafExtendedFeatures && (cpuid(kLeafExtendedFeatures).ebx & kEbxAvx2)) value += 10;
  return value;
}

std::string DpiText(const std::string& stored_dpi, std::optional<int> logical_pixels_x) {
  if (!stored_dpi.empty()) return stored_dpi;
  const float scale = logical_pixels_x ? static_cast<float>(*logical_pixels_x / kBaseDpi) : 0.0f;
  return fmt::format("{:.2f}", scale);
}

std::string ScreenInchText(int width_mm, int height_mm) {
  const double width = width_mm;
  const double height = height_mm;
  return fmt::format("{:.1f}", std::sqrt(width * width + height * height) / kMillimetresPerInch);
}

std::string MemoryAvailText(std::optional<uint64_t> available_bytes) {
  if (!available_bytes) return "DEFAULT_VALUE";
  return std::to_string(*available_bytes >> 20) + "MB";
}

std::string StateText(int64_t state) { return state == kNeverWritten ? std::string() : std::to_string(state); }

std::string GetCpuSpecialInstruction() {
  static const uint32_t value = CpuSpecialInstructionFrom(ReadCpuid);
  return std::to_string(value);
}

std::string GetDpi() {
  const std::string stored =
      WideToUtf8(RegReadString(HKEY_CURRENT_USER, RegView::k64, ApplicationKey(), L"CurrentDpi", L""));
  if (!stored.empty()) return stored;
  std::optional<int> pixels;
  if (HDC screen = GetDC(nullptr)) {
    pixels = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
  }
  return DpiText(stored, pixels);
}

std::string GetScreenInch() {
  HDC screen = GetDC(nullptr);
  if (!screen) return "-1";
  const int width = GetDeviceCaps(screen, HORZSIZE);
  const int height = GetDeviceCaps(screen, VERTSIZE);
  ReleaseDC(nullptr, screen);
  return ScreenInchText(width, height);
}

std::string GetVeskoId() {
  static auto* const mutex = new std::mutex;
  static auto* const cached = new std::string;
  std::lock_guard lock(*mutex);
  if (cached->empty()) *cached = GetVeskoQ36();
  return *cached;
}

void InitVeskoNolvGuid(ParamGetterMap& params, bool nolv_switch) {
  if (nolv_switch) {
    params["v36"] = GetEmpty;
    params["guid"] = GetEmpty;
    params["nolv40"] = GetNolv40;
    params["nolv32"] = GetNolv32;
    return;
  }
  params["v36"] = GetVeskoId;
  params["guid"] = [] { return TrovelClient::TrovelDeviceId(); };
  params["nolv40"] = GetEmpty;
  params["nolv32"] = GetEmpty;
}

void InitVolatileParams(ParamGetterMap& params) {
  params["aiquorlin_version"] = [] { return Version(ProductType::kAiQuorlin); };
  params["main_version"] = [] { return WideToUtf8(Product().GetMainVersion()); };
  params["tesk_version"] = [] { return Version(ProductType::kBox); };
  params["applet_version"] = [] { return Version(ProductType::kZlbxRuntime); };
  params["pellora_version"] = [] { return Version(ProductType::kApplication); };
  params["image_version"] = [] { return Version(ProductType::kImage); };
  params["client_type"] = GetClientType;
  params["hyperv_enable"] = [] { return StateText(MachineQword(L"HyperVState", kNeverWritten)); };
  params["vt_enable"] = [] { return StateText(MachineQword(L"VtState", kNeverWritten)); };
  params["media_channel"] = [] { return std::to_string(static_cast<uint32_t>(Product().GetChannelId())); };
  params["dpi"] = GetDpi;
  params["screen_inch"] = GetScreenInch;
  params["resolution"] = GetResolution;
  params["imei"] = GetEmpty;
  params["login_openid"] = GetEmpty;
  params["login_type"] = GetEmpty;
  params["region"] = [] { return std::string("CN"); };
  params["memory_avail_phys"] = GetMemoryAvailPhys;
  params["graphics_type"] = [] { return Detector().opengl_renderer; };
  params["graphics_vendor"] = [] { return Detector().vendor_class; };
  params["opengl_version"] = [] { return Detector().opengl_version; };
  params["graphics_driver_version"] = [] { return Detector().opengl_driver_version; };
  params["graphics_driver_publish_date"] = [] { return Detector().opengl_driver_publish_date; };
  params["graphics_card_count"] = [] { return std::to_string(Detector().graphic_card_count); };
  params["second_graphics_type"] = [] { return Detector().second_gc_renderer; };
  params["second_graphics_vendor"] = [] { return Detector().second_gc_vendor; };
  params["second_graphics_driver_version"] = [] { return Detector().second_gc_driver_version; };
  params["second_graphics_driver_publish_date"] = [] { return Detector().second_gc_driver_publish_date; };
  params["vdi_disc_type"] = [] { return std::to_string(GetVdiImageDiscType()); };
  params["vdi_disk_bus_type"] = GetVdiDiskBusType;
  params["cpu_special_instruction"] = GetCpuSpecialInstruction;
  params["security_software_type"] = [] { return std::to_string(GetSecuritySoftwareType()); };
  InitVeskoNolvGuid(params);
  params["is_system_tray_mode"] = [] {
    return std::to_string(UserQword(ApplicationKey(), L"is_system_tray_mode", -1));
  };
  params["image_boot_count"] = [] { return std::to_string(UserQword(Product().GetEnvKey(), L"ImageBootCount", 0)); };
  params["virtual_engine_type"] = [] {
    return std::to_string(UserQword(ApplicationKey(), L"VirtualEngineType", 0));
  };
  params["wifi"] = [] { return GetWifi(); };
}

}  // namespace param
