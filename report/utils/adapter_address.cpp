#include "report/utils/adapter_address.h"

#include <iphlpapi.h>
#include <nb30.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "report/utils/device_id_constants.h"
#include "report/utils/md5.h"
#include "report/utils/text_conversion.h"
#include "report/utils/win_handle.h"

namespace ZRMacID {
namespace {

using GetAdaptersInfoFunction = ULONG(WINAPI*)(PIP_ADAPTER_INFO, PULONG);

bool IsZero(const MacAddress& address) {
  return std::all_of(address.begin(), address.end(), [](uint8_t byte) { return byte == 0; });
}

}  // namespace

int RankAdapter(std::optional<DWORD> media_subtype, const std::optional<std::string>& pnp_instance_id) {
  if (!media_subtype || !pnp_instance_id) return kRankUnknown;
  if (*media_subtype == kMediaSubTypeWired) {
    return pnp_instance_id->starts_with(kPciPrefix) ? kRankPciWired : kRankOtherWired;
  }
  if (*media_subtype == kMediaSubTypeWireless) return kRankWireless;
  return kRankUnknown;
}

bool GetMacByAdaptersInfo(HardwareSource& hardware, MacAddress& address) {
  int taken_rank = kRankUnknown + 1;
  for (const NetworkAdapter& adapter : hardware.ListAdapters()) {
    const int rank = hardware.AdapterRank(adapter.name);
    if (IsZero(address)) {
      address = adapter.address;
      taken_rank = rank;
    } else if ((adapter.type == kAdapterTypeEthernet || adapter.type == kAdapterTypePpp) && rank < taken_rank) {
      address = adapter.address;
      taken_rank = rank;
    }
  }
  return !IsZero(address);
}

bool GetMacByNetbios(HardwareSource& hardware, MacAddress& address) {
  address = {};
  if (GetMacByAdaptersInfo(hardware, address)) return true;
  if (std::optional<MacAddress> netbios = hardware.NetbiosAddress(); netbios && !IsZero(*netbios)) {
    address = *netbios;
    return true;
  }
  address = kFallbackAddress;
  return true;
}

std::string FormatMac(const MacAddress& address) { return HexLower(address); }

std::vector<NetworkAdapter> ListSystemAdapters() {
  std::vector<NetworkAdapter> adapters;
  wchar_t system_folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return adapters;
  const std::wstring dll_path = std::wstring(system_folder) + L"\\" + kIpHelperDll;
  Trovel::Module ip_helper(LoadLibraryW(dll_path.c_str()));
  if (!ip_helper.valid()) return adapters;
  const auto get_adapters_info = reinterpret_cast<GetAdaptersInfoFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(ip_helper.get(), kGetAdaptersInfoName)));
  if (!get_adapters_info) return adapters;

  // A fixed buffer: a list that does not fit gives no address from here and
  // the caller falls back to NetBIOS.
  constexpr size_t kEntries = (kAdapterListBufferBytes + sizeof(IP_ADAPTER_INFO) - 1) / sizeof(IP_ADAPTER_INFO);
  auto buffer = std::make_unique<IP_ADAPTER_INFO[]>(kEntries);
  ULONG size = kAdapterListBufferBytes;
  if (get_adapters_info(buffer.get(), &size) != ERROR_SUCCESS) return adapters;
  for (const IP_ADAPTER_INFO* info = buffer.get(); info; info = info->Next) {
    NetworkAdapter adapter;
    adapter.name.assign(info->AdapterName, strnlen(info->AdapterName, sizeof info->AdapterName));
    adapter.type = info->Type;
    std::memcpy(adapter.address.data(), info->Address, adapter.address.size());
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

int SystemAdapterRank(const std::string& adapter_name) {
  const std::wstring key_path =
      std::wstring(kNetworkClassKey) + L"\\" + Trovel::AnsiToWide(adapter_name) + L"\\" + kConnectionSubKey;
  Trovel::RegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, key.receive()) !=
      ERROR_SUCCESS) {
    return kRankUnknown;
  }
  std::optional<DWORD> media_subtype;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(key.get(), nullptr, kMediaSubTypeValue, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
      ERROR_SUCCESS) {
    media_subtype = value;
  }
  std::optional<std::string> pnp_instance_id;
  wchar_t text[kPnpInstanceIdMaxBytes + 1] = {};
  size = sizeof text;
  if (RegGetValueW(key.get(), nullptr, kPnpInstanceIdValue, RRF_RT_REG_SZ, nullptr, text, &size) ==
      ERROR_SUCCESS) {
    pnp_instance_id = Trovel::WideToAnsi(text);
  }
  return RankAdapter(media_subtype, pnp_instance_id);
}

std::optional<MacAddress> SystemNetbiosAddress() {
  LANA_ENUM lanas{};
  NCB enumerate{};
  enumerate.ncb_command = NCBENUM;
  enumerate.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
  enumerate.ncb_length = sizeof lanas;
  if (Netbios(&enumerate) != NRC_GOODRET) return std::nullopt;

  const int count = std::min<int>(lanas.length, MAX_LANA + 1);
  for (int index = count - 1; index >= 0; --index) {
    NCB reset{};
    reset.ncb_command = NCBRESET;
    reset.ncb_lana_num = lanas.lana[index];
    if (Netbios(&reset) != NRC_GOODRET) continue;

    uint8_t status[kAdapterStatusBufferBytes] = {};
    NCB query{};
    query.ncb_command = NCBASTAT;
    query.ncb_lana_num = lanas.lana[index];
    query.ncb_callname[0] = '*';  // the rest stays zero
    query.ncb_buffer = status;
    query.ncb_length = sizeof status;
    if (Netbios(&query) != NRC_GOODRET) continue;
    MacAddress address;
    std::memcpy(address.data(), status, address.size());
    if (!IsZero(address)) return address;
  }
  return std::nullopt;
}

}  // namespace ZRMacID
