#include "common/probes/wifi_helper.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"

namespace {

constexpr DWORD kClientVersion = 2;

class SystemWlan : public WlanApi {
 public:
  DWORD OpenHandle(DWORD client_version, DWORD* negotiated_version, HANDLE* client) const override {
    return WlanOpenHandle(client_version, nullptr, negotiated_version, client);
  }
  DWORD EnumInterfaces(HANDLE client, WLAN_INTERFACE_INFO_LIST** interfaces) const override {
    return WlanEnumInterfaces(client, nullptr, interfaces);
  }
  DWORD QueryCurrentConnection(HANDLE client, const GUID& interface_guid,
                               WLAN_CONNECTION_ATTRIBUTES** attributes) const override {
    DWORD size = 0;
    return WlanQueryInterface(client, &interface_guid, wlan_intf_opcode_current_connection, nullptr, &size,
                              reinterpret_cast<void**>(attributes), nullptr);
  }
  void FreeMemory(void* memory) const override { WlanFreeMemory(memory); }
  void CloseHandle(HANDLE client) const override { WlanCloseHandle(client, nullptr); }
};

// The SSID's bytes as UTF-8, through UTF-16 so that invalid sequences become
// replacement characters.
std::string SsidText(const DOT11_SSID& ssid) {
  const ULONG length = std::min<ULONG>(ssid.uSSIDLength, DOT11_SSID_MAX_LENGTH);
  const std::string_view bytes(reinterpret_cast<const char*>(ssid.ucSSID), length);
  return WideToUtf8(Utf8ToWide(bytes));
}

}  // namespace

const WlanApi& SystemWlanApi() {
  // Never destroyed: the Wi-Fi getter runs for reports made while the
  // process exits.
  static const SystemWlan* const api = new SystemWlan;
  return *api;
}

WifiSsidResult::~WifiSsidResult() {
  if (interfaces) api_->FreeMemory(interfaces);
  if (client) api_->CloseHandle(client);
}

WifiSsidResult::WifiSsidResult(WifiSsidResult&& other) noexcept
    : ssid(std::move(other.ssid)),
      client(std::exchange(other.client, nullptr)),
      interfaces(std::exchange(other.interfaces, nullptr)),
      api_(other.api_) {}

WifiSsidResult WifiSsid(const WlanApi& api) {
  WifiSsidResult result(api);
  DWORD negotiated_version = 0;
  if (const DWORD error = api.OpenHandle(kClientVersion, &negotiated_version, &result.client); error != 0) {
    result.client = nullptr;
    Log("WlanOpenHandle failed with error: {}", error);
    return result;
  }
  if (const DWORD error = api.EnumInterfaces(result.client, &result.interfaces); error != 0) {
    result.interfaces = nullptr;
    Log("WlanEnumInterfaces failed with error: {}", error);
    return result;
  }
  if (!result.interfaces) return result;
  for (DWORD i = 0; i < result.interfaces->dwNumberOfItems; ++i) {
    const WLAN_INTERFACE_INFO& info = result.interfaces->InterfaceInfo[i];
    if (info.isState != wlan_interface_state_connected) continue;
    WLAN_CONNECTION_ATTRIBUTES* attributes = nullptr;
    if (const DWORD error = api.QueryCurrentConnection(result.client, info.InterfaceGuid, &attributes); error != 0) {
      Log("WlanQueryInterface failed with error: {}", error);
      continue;
    }
    if (!attributes) continue;
    result.ssid = SsidText(attributes->wlanAssociationAttributes.dot11Ssid);
    api.FreeMemory(attributes);
  }
  return result;
}

std::string GetWifi(const WlanApi& api) { return WifiSsid(api).ssid; }
