/*
 * Checks how adapters are ranked and which hardware address is chosen, with FakeHardware supplying
 * the adapter list, the ranks by name and the NetBIOS address. RankAdapter is tested on its own.
 * GetMacByAdaptersInfo is tested on the order and rank of the listed adapters. GetMacByNetbios is
 * tested on its fallbacks: the adapter list first, then the NetBIOS address, then a fixed address.
 */
#include "report/utils/adapter_address.h"

#include <gtest/gtest.h>

#include "report/tests/fake_hardware.h"

namespace ZRMacID {
namespace {

constexpr uint32_t kEthernet = 6;
constexpr uint32_t kWireless = 71;
constexpr uint32_t kTunnel = 131;
constexpr MacAddress kVirtual = {0x00, 0x15, 0x5D, 0x01, 0x02, 0x03};
constexpr MacAddress kPciWired = {0x3C, 0x7C, 0x3F, 0xAA, 0xBB, 0xCC};
constexpr MacAddress kWifi = {0x70, 0x9C, 0xD1, 0x11, 0x22, 0x33};
constexpr MacAddress kUsbWired = {0x00, 0xE0, 0x4C, 0x68, 0x00, 0x01};

// Lower is better: subtype 1 with a PCI id ranks 0, subtype 2 ranks 1 on any bus, subtype 1
// elsewhere ranks 2, and a missing value or subtype 3 ranks 3.
TEST(AdapterRank, FollowsMediaTypeAndPciOrigin) {
  const struct {
    std::optional<DWORD> media_subtype;
    std::optional<std::string> pnp_instance_id;
    int rank;
  } cases[] = {
      {1, "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043&REV_00\\3&11583659&0&FE", 0},
      {2, "PCI\\VEN_8086&DEV_2723", 1},
      {2, "USB\\VID_0BDA&PID_B812", 1},
      {1, "USB\\VID_0BDA&PID_8153\\000001", 2},
      {1, "ROOT\\VMS_MP\\0000", 2},
      {1, std::nullopt, 3},
      {std::nullopt, "PCI\\VEN_8086", 3},
      {3, "PCI\\VEN_8086", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RankAdapter(c.media_subtype, c.pnp_instance_id), c.rank) << c.pnp_instance_id.value_or("(none)");
  }
}

// ranks gives the rank FakeHardware reports for each adapter name listed in adapters.
struct AddressCase {
  const char* name;
  std::vector<NetworkAdapter> adapters;
  std::map<std::string, int> ranks;
  MacAddress expected;
};

// An adapter found first is replaced by a later one only when the later one is Ethernet and ranks
// strictly better; an all-zero address is passed over.
TEST(AdapterAddress, PrefersBetterRankedWiredAdaptersOverTheFirstListed) {
  const AddressCase cases[] = {
      {"virtual adapter first, PCI Ethernet second",
       {{"{virtual}", kEthernet, kVirtual}, {"{pci}", kEthernet, kPciWired}},
       {{"{virtual}", 2}, {"{pci}", 0}},
       kPciWired},
      {"wireless first keeps its address against a worse-ranked wired one",
       {{"{wifi}", kWireless, kWifi}, {"{usb}", kEthernet, kUsbWired}},
       {{"{wifi}", 1}, {"{usb}", 2}},
       kWifi},
      {"wireless first gives way to a PCI Ethernet adapter",
       {{"{wifi}", kWireless, kWifi}, {"{pci}", kEthernet, kPciWired}},
       {{"{wifi}", 1}, {"{pci}", 0}},
       kPciWired},
      {"a better rank counts only for Ethernet or PPP",
       {{"{usb}", kEthernet, kUsbWired}, {"{wifi}", kWireless, kWifi}},
       {{"{usb}", 2}, {"{wifi}", 1}},
       kUsbWired},
      {"an equal rank does not replace",
       {{"{usb}", kEthernet, kUsbWired}, {"{virtual}", kEthernet, kVirtual}},
       {{"{usb}", 2}, {"{virtual}", 2}},
       kUsbWired},
      {"an all-zero address is passed over",
       {{"{tunnel}", kTunnel, MacAddress{}}, {"{virtual}", kEthernet, kVirtual}},
       {},
       kVirtual},
  };
  for (const AddressCase& c : cases) {
    FakeHardware hardware;
    hardware.adapters = c.adapters;
    hardware.ranks = c.ranks;
    MacAddress address{};
    EXPECT_TRUE(GetMacByAdaptersInfo(hardware, address)) << c.name;
    EXPECT_EQ(FormatMac(address), FormatMac(c.expected)) << c.name;
  }
}

// With only a zero address listed the adapter search fails, and the NetBIOS path then has to
// supply the address.
TEST(AdapterAddress, FallsBackToNetbiosThenToTheFixedAddress) {
  FakeHardware hardware;
  hardware.adapters = {{"{tunnel}", kTunnel, MacAddress{}}};
  MacAddress address{};
  EXPECT_FALSE(GetMacByAdaptersInfo(hardware, address));

  hardware.netbios = kWifi;
  EXPECT_TRUE(GetMacByNetbios(hardware, address));
  // FormatMac writes twelve lowercase hex digits without separators.
  EXPECT_EQ(FormatMac(address), "709cd1112233");

  hardware.adapters.clear();
  hardware.netbios = MacAddress{};
  // An all-zero NetBIOS address, like an absent one below, falls back to the fixed address.
  EXPECT_TRUE(GetMacByNetbios(hardware, address));
  EXPECT_EQ(FormatMac(address), "1a2b3c4d5e6f");

  hardware.netbios.reset();
  EXPECT_TRUE(GetMacByNetbios(hardware, address));
  EXPECT_EQ(FormatMac(address), "1a2b3c4d5e6f");
}

TEST(AdapterAddress, TheAdapterListWinsOverNetbios) {
  FakeHardware hardware;
  hardware.adapters = {{"{pci}", kEthernet, kPciWired}};
  hardware.netbios = kWifi;
  MacAddress address{};
  // GetMacByNetbios takes the listed PCI adapter even though a NetBIOS address is set.
  EXPECT_TRUE(GetMacByNetbios(hardware, address));
  EXPECT_EQ(FormatMac(address), "3c7c3faabbcc");
}

}  // namespace
}  // namespace ZRMacID
