/*
 * Builds the machine description as ordered label/value pairs. The OS name comes from the NT
 * version, the native architecture and the registry's display version. CPU and board come from WMI
 * and memory from GlobalMemoryStatusEx. GPU, OpenGL and product data come from shared singletons,
 * and the performance setting from the user's registry root under impersonation. OsVersionName,
 * MemoryText and PerformanceModeName take plain values and read no system state.
 */
#include "common/feedback/system_description.h"

#include <windows.h>

#include <fmt/xchar.h>

#include "common/feedback/display_adapters.h"
#include "common/feedback/wmi_query.h"
#include "common/probes/graphic_info_detector.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"

namespace {

constexpr uint32_t kWindows11FirstBuild = 22000;
constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kPerformanceModeValue[] = L"PerformanceMode";
constexpr wchar_t kCommonSettingsKey[] = L"\\Settings\\Common";
constexpr int kGiBShift = 30;

// Empty when the query fails; MemoryText also gives empty when the total is 0.
std::wstring MemoryOfThisMachine() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return {};
  return MemoryText(status.ullAvailPhys, status.ullTotalPhys);
}

}  // namespace

std::wstring OsVersionName(const NtVersion& version, int native_architecture, std::wstring_view display_version) {
  std::wstring name;
  // A major version other than 10 or 6, or a 6 minor outside 1 to 3, leaves name empty, so the
  // text reads "Microsoft Windows " followed by the rest.
  if (version.major == 10) {
    name = version.build < kWindows11FirstBuild ? L"10" : L"11";
  } else if (version.major == 6) {
    if (version.minor == 3) name = L"8.1";
    if (version.minor == 2) name = L"8";
    if (version.minor == 1) name = L"7";
  }
  std::wstring text = L"Microsoft Windows " + name;
  // Other architectures add no width text.
  if (native_architecture == PROCESSOR_ARCHITECTURE_AMD64) text += L" 64位";
  if (native_architecture == PROCESSOR_ARCHITECTURE_INTEL) text += L" 32位";
  // The blank is added even when display_version is empty, so the text then ends in a space.
  text += L' ';
  text += display_version;
  return text;
}

std::wstring GetOsVersionName() {
  std::wstring display_version =
      RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kCurrentVersionKey, L"DisplayVersion", L"");
  if (display_version.empty())
    display_version = RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kCurrentVersionKey, L"ReleaseId", L"");
  return OsVersionName(GetNtVersion(), GetNativeProcessorArchitecture(false), display_version);
}

std::wstring MemoryText(uint64_t available_bytes, uint64_t total_bytes) {
  if (total_bytes == 0) return {};
  const uint64_t available = available_bytes >> kGiBShift;
  // Example: 17,000,000,000 bytes is 15 GiB plus a remainder, so the total shows as 16;
  // 3,500,000,000 available shows as 3.
  const uint64_t total = (total_bytes >> kGiBShift) + ((total_bytes & ((uint64_t{1} << kGiBShift) - 1)) ? 1 : 0);
  return fmt::format(L"{}GB（可用）/ {}GB（总内存）", available, total);
}

std::wstring PerformanceModeName(std::optional<int64_t> mode) {
  if (!mode) return {};
  switch (*mode) {
    case 0: return L"高";
    case 1: return L"中";
    case 2: return L"低";
    case 3: return L"自定义";
    default: return {};
  }
}

std::wstring GetPerformanceMode() {
  // Held for the whole function, so the registry read below runs under whatever impersonation it
  // sets up.
  const UserImpersonation impersonation = ImpersonateIfUserHive(HKEY_CURRENT_USER);
  const std::wstring key = MultiInst::Instance().product_key() + kCommonSettingsKey;
  // An absent value, or one of another type, reads as -1: no setting's number.
  return PerformanceModeName(RegReadQword(HKEY_CURRENT_USER, RegView::k64, key, kPerformanceModeValue, -1));
}

SystemDescription GetSystemDescription() {
  MultiInst& product = MultiInst::Instance();
  SystemDescription description;
  // Each pair is appended unconditionally in this order, so the count and order stay the same
  // whatever fails to read.
  description.emplace_back(L"操作系统", GetOsVersionName());
  description.emplace_back(L"CPU型号", WmiQuery(L"SELECT * FROM Win32_Processor", L"Name").value_or(L""));
  description.emplace_back(L"主板", WmiQuery(L"SELECT * FROM Win32_BaseBoard", L"Product").value_or(L""));
  description.emplace_back(L"内存", MemoryOfThisMachine());
  description.emplace_back(L"显卡型号", GetGpuModels());
  description.emplace_back(L"OpenGL版本", Utf8ToWide(GraphicInfoDetector::Instance().opengl_version));
  description.emplace_back(L"Kro版本", product.GetMainVersion());
  description.emplace_back(L"Kro路径", product.GetProductDir(ProductType::kApplication, true));
  description.emplace_back(L"性能配置", GetPerformanceMode());
  return description;
}
