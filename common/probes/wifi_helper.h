// The name (SSID) of the wireless network the machine is connected to,
// through the Windows WLAN API; every report carries it. The API calls go
// through `WlanApi` so tests can stand in for adapters and networks, which
// Wine does not have.
#pragma once

#include <windows.h>
#include <wlanapi.h>

#include <string>

// The WLAN API calls the probe makes.
class WlanApi {
 public:
  virtual ~WlanApi() = default;
  virtual DWORD OpenHandle(DWORD client_version, DWORD* negotiated_version, HANDLE* client) const = 0;
  virtual DWORD EnumInterfaces(HANDLE client, WLAN_INTERFACE_INFO_LIST** interfaces) const = 0;
  // The interface's current connection attributes.
  virtual DWORD QueryCurrentConnection(HANDLE client, const GUID& interface_guid,
                                       WLAN_CONNECTION_ATTRIBUTES** attributes) const = 0;
  virtual void FreeMemory(void* memory) const = 0;
  virtual void CloseHandle(HANDLE client) const = 0;
};

// wlanapi.dll, loaded from the system folder on the first call.
const WlanApi& SystemWlanApi();

// What `WifiSsid` found, owning the client handle and the interface list it
// was handed; both are released when the record goes.
class WifiSsidResult {
 public:
  explicit WifiSsidResult(const WlanApi& api) : api_(&api) {}
  ~WifiSsidResult();
  WifiSsidResult(WifiSsidResult&& other) noexcept;
  WifiSsidResult& operator=(WifiSsidResult&&) = delete;
  WifiSsidResult(const WifiSsidResult&) = delete;

  std::string ssid;  // UTF-8; "" when nothing was found
  HANDLE client = nullptr;
  WLAN_INTERFACE_INFO_LIST* interfaces = nullptr;

 private:
  const WlanApi* api_;
};

// The SSID of the last connected interface (in list order) whose query
// succeeded; bytes that are not UTF-8 become U+FFFD. Each failure of the
// three calls is logged; no adapter or no connection gives "" silently.
WifiSsidResult WifiSsid(const WlanApi& api = SystemWlanApi());

// The name alone, everything released.
std::string GetWifi(const WlanApi& api = SystemWlanApi());
