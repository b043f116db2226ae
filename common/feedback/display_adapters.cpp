#include "common/feedback/display_adapters.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <memory>

#include "foundation/registry.h"
#include "foundation/text_encoding.h"

namespace {

// The display device class {4D36E968-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kDisplayClass = {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr wchar_t kDriverClassKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Class\\";
constexpr wchar_t kDriverDateValue[] = L"DriverDate";
// The property buffer is larger than the size given to each query, and
// zeroed before it, so what is read always ends in NUL.
constexpr DWORD kPropertyBufferBytes = 8192;
constexpr DWORD kPropertyQueryBytes = 4096;

struct DeviceInfoSetFree {
  void operator()(HDEVINFO set) const { SetupDiDestroyDeviceInfoList(set); }
};

std::wstring ReadDeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property, std::vector<BYTE>& buffer) {
  std::fill(buffer.begin(), buffer.end(), BYTE{0});
  if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr, buffer.data(), kPropertyQueryBytes,
                                         nullptr)) {
    return {};
  }
  return reinterpret_cast<const wchar_t*>(buffer.data());
}

}  // namespace

std::set<std::string> DisplayDeviceNamesAnsi() {
  std::set<std::string> names;
  DISPLAY_DEVICEA device{};
  for (DWORD index = 0;; ++index) {
    device.cb = sizeof device;
    if (!EnumDisplayDevicesA(nullptr, index, &device, EDD_GET_DEVICE_INTERFACE_NAME)) break;
    names.insert(device.DeviceString);
  }
  return names;
}

std::set<std::string> DisplayDeviceNamesUtf8() {
  std::set<std::string> names;
  DISPLAY_DEVICEW device{};
  for (DWORD index = 0;; ++index) {
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, EDD_GET_DEVICE_INTERFACE_NAME)) break;
    names.insert(WideToUtf8(device.DeviceString));
  }
  return names;
}

std::vector<GpuAdapterInfo> EnumDisplayAdapters() {
  std::vector<GpuAdapterInfo> adapters;
  HDEVINFO opened = SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT);
  if (opened == INVALID_HANDLE_VALUE) return adapters;
  const std::unique_ptr<void, DeviceInfoSetFree> set(opened);
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!SetupDiEnumDeviceInfo(opened, index, &device)) break;
    std::vector<BYTE> buffer(kPropertyBufferBytes);
    GpuAdapterInfo adapter;
    adapter.description = ReadDeviceProperty(opened, device, SPDRP_DEVICEDESC, buffer);
    const std::wstring driver_key = ReadDeviceProperty(opened, device, SPDRP_DRIVER, buffer);
    if (!driver_key.empty()) {
      adapter.driver_date =
          RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, kDriverClassKey + driver_key, kDriverDateValue, L"");
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

std::wstring JoinGpuModels(const std::vector<GpuAdapterInfo>& adapters) {
  std::wstring models;
  for (const GpuAdapterInfo& adapter : adapters) {
    if (!models.empty()) models += L'\n';
    models += adapter.description + L"(" + adapter.driver_date + L")";
  }
  return models;
}

std::wstring GetGpuModels() { return JoinGpuModels(EnumDisplayAdapters()); }
