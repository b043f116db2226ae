#include "common/probes/wifi_helper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_product.h"

namespace {

// One interface the stand-in lists: its state, and what the query of its
// connection answers.
struct FakeInterface {
  WLAN_INTERFACE_STATE state;
  std::string ssid;
  DWORD query_error = 0;
};

// Stands in for the WLAN API: hands out blocks it tracks, so a test sees
// that every one was freed and the handle closed.
class FakeWlan : public WlanApi {
 public:
  std::vector<FakeInterface> interfaces;
  DWORD open_error = 0;
  DWORD enum_error = 0;

  mutable std::set<void*> live_blocks;
  mutable int open_handles = 0;
  mutable int queries = 0;

  DWORD OpenHandle(DWORD client_version, DWORD* negotiated_version, HANDLE* client) const override {
    if (client_version != 2) return ERROR_INVALID_PARAMETER;
    if (open_error) return open_error;
    *negotiated_version = 2;
    *client = reinterpret_cast<HANDLE>(0x1234);
    ++open_handles;
    return 0;
  }
  DWORD EnumInterfaces(HANDLE client, WLAN_INTERFACE_INFO_LIST** list) const override {
    if (enum_error) return enum_error;
    const size_t size = sizeof(WLAN_INTERFACE_INFO_LIST) + interfaces.size() * sizeof(WLAN_INTERFACE_INFO);
    auto* block = static_cast<WLAN_INTERFACE_INFO_LIST*>(Allocate(size));
    block->dwNumberOfItems = static_cast<DWORD>(interfaces.size());
    for (size_t i = 0; i < interfaces.size(); ++i) {
      block->InterfaceInfo[i].isState = interfaces[i].state;
      block->InterfaceInfo[i].InterfaceGuid.Data1 = static_cast<unsigned long>(i);
    }
    *list = block;
    return 0;
  }
  DWORD QueryCurrentConnection(HANDLE client, const GUID& interface_guid,
                               WLAN_CONNECTION_ATTRIBUTES** attributes) const override {
    ++queries;
    const FakeInterface& source = interfaces.at(interface_guid.Data1);
    if (source.query_error) return source.query_error;
    auto* block = static_cast<WLAN_CONNECTION_ATTRIBUTES*>(Allocate(sizeof(WLAN_CONNECTION_ATTRIBUTES)));
    DOT11_SSID& ssid = block->wlanAssociationAttributes.dot11Ssid;
    ssid.uSSIDLength = static_cast<ULONG>(source.ssid.size());
    memcpy(ssid.ucSSID, source.ssid.data(), source.ssid.size());
    *attributes = block;
    return 0;
  }
  void FreeMemory(void* memory) const override {
    ASSERT_EQ(live_blocks.erase(memory), 1u) << "freed a block that was not handed out";
    free(memory);
  }
  void CloseHandle(HANDLE client) const override { --open_handles; }

 private:
  void* Allocate(size_t size) const {
    void* block = calloc(1, size);
    live_blocks.insert(block);
    return block;
  }
};

TEST(WifiName, NameTable) {
  const struct {
    const char* name;
    std::vector<FakeInterface> interfaces;
    std::string ssid;
  } cases[] = {
      {"no interface", {}, ""},
      {"not connected", {{wlan_interface_state_disconnected, "Home"}}, ""},
      {"one connected", {{wlan_interface_state_connected, "Home"}}, "Home"},
      {"two connected give the second",
       {{wlan_interface_state_connected, "First"},
        {wlan_interface_state_disconnected, "Ignored"},
        {wlan_interface_state_connected, "Second"}},
       "Second"},
      {"hidden network", {{wlan_interface_state_connected, ""}}, ""},
      {"UTF-8 name", {{wlan_interface_state_connected, "\xE5\x92\x96\xE5\x95\xA1 5G"}}, "\xE5\x92\x96\xE5\x95\xA1 5G"},
      {"bytes that are not UTF-8",
       {{wlan_interface_state_connected,
         "ab\xFF"
         "c"}},
       "ab\xEF\xBF\xBD"
       "c"},
      {"longest name", {{wlan_interface_state_connected, std::string(32, 'n')}}, std::string(32, 'n')},
      {"a failed query is passed over",
       {{wlan_interface_state_connected, "First"}, {wlan_interface_state_connected, "Broken", ERROR_NOT_FOUND}},
       "First"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWlan wlan;
    wlan.interfaces = c.interfaces;
    EXPECT_EQ(GetWifi(wlan), c.ssid);
    EXPECT_TRUE(wlan.live_blocks.empty()) << "every block is freed";
    EXPECT_EQ(wlan.open_handles, 0) << "the handle is closed";
  }
}

TEST(WifiName, FailuresGiveAnEmptyNameAndOneLogLineEach) {
  test_support::LogCapture log;
  FakeWlan no_service;
  no_service.open_error = ERROR_SERVICE_NOT_ACTIVE;
  EXPECT_EQ(GetWifi(no_service), "");
  EXPECT_EQ(no_service.open_handles, 0);

  FakeWlan no_list;
  no_list.enum_error = ERROR_NOT_ENOUGH_MEMORY;
  EXPECT_EQ(GetWifi(no_list), "");
  EXPECT_EQ(no_list.open_handles, 0);

  FakeWlan no_query;
  no_query.interfaces = {{wlan_interface_state_connected, "x", ERROR_ACCESS_DENIED}};
  EXPECT_EQ(GetWifi(no_query), "");

  const std::string text = log.StopAndRead();
  const auto count = [&text](const std::string& line) {
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("[WifiSsid]: WlanOpenHandle failed with error: 1062"), 1u) << text;
  EXPECT_EQ(count("[WifiSsid]: WlanEnumInterfaces failed with error: 8"), 1u) << text;
  EXPECT_EQ(count("[WifiSsid]: WlanQueryInterface failed with error: 5"), 1u) << text;
  EXPECT_EQ(count("failed with error"), 3u) << text;
}

TEST(WifiName, TheSystemsWlanApiGivesNoNameUnderWine) {
  test_support::LogCapture log;
  // Wine has no wireless adapter: the real calls run and find nothing.
  EXPECT_EQ(GetWifi(), "");
  const std::string text = log.StopAndRead();
  const size_t failure = text.find("failed with error");
  EXPECT_EQ(text.find("failed with error", failure == std::string::npos ? 0 : failure + 1), std::string::npos)
      << "at most one failure is logged: " << text;
}

}  // namespace
