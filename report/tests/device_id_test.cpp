#include "report/trovel_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <regex>
#include <thread>
#include <vector>

#include "report/utils/adapter_address.h"
#include "report/utils/device_id.h"
#include "report/utils/md5.h"
#include "report/utils/seq_id_generator.h"
#include "tests/support/process_runner.h"

namespace ZRMacID {
namespace {

namespace fs = std::filesystem;

// This machine's hardware, counting how often the computation asks for it.
class CountedSystemHardware : public HardwareSource {
 public:
  std::atomic<int> adapter_list_reads{0};

  std::vector<NetworkAdapter> ListAdapters() override {
    ++adapter_list_reads;
    return SystemHardware().ListAdapters();
  }
  int AdapterRank(const std::string& name) override { return SystemHardware().AdapterRank(name); }
  std::optional<MacAddress> NetbiosAddress() override { return SystemHardware().NetbiosAddress(); }
  std::optional<DiskIdentity> ReadDiskIdentity() override { return SystemHardware().ReadDiskIdentity(); }
  std::string CpuBrand() override { return SystemHardware().CpuBrand(); }
};

// The only test of this program that asks for the process-wide identifier.
TEST(TrovelDeviceId, IsMadeOnceFromThisMachinesProbesForEveryThread) {
  const fs::path root = test_support::MakeTempFolder(L"trovel-device-id");
  CountedSystemHardware hardware;
  SetDeviceIdSourcesForTesting(&hardware, root);

  constexpr int kThreads = 8;
  std::vector<const std::string*> results(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&results, i] { results[i] = &TrovelClient::TrovelDeviceId(); });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string& id = TrovelClient::TrovelDeviceId();
  for (const std::string* result : results) EXPECT_EQ(result, &id);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  // At most once: another process of this program may have computed it.
  EXPECT_LE(hardware.adapter_list_reads.load(), 1);

  // The real probes give the same facts again: a fresh profile made from
  // them holds the same identifier.
  const fs::path second_root = test_support::MakeTempFolder(L"trovel-device-id-again");
  CSeqIDGenerator generator(SystemHardware(), second_root);
  DeviceIdBytes again{};
  ASSERT_TRUE(generator.GenerateSeqID(again));
  EXPECT_EQ(HexLower(again), id);

  MacAddress address{};
  GetMacByNetbios(SystemHardware(), address);
  // NetBIOS runs for real too; what it finds is an address or nothing.
  const std::optional<MacAddress> netbios = SystemNetbiosAddress();
  if (netbios) EXPECT_NE(FormatMac(*netbios), "000000000000");
  const auto disk = SystemHardware().ReadDiskIdentity();
  std::cout << "adapter " << FormatMac(address) << ", disk "
            << (disk ? disk->serial + " / " + disk->model + " / " + disk->firmware : std::string("none"))
            << ", NetBIOS " << (netbios ? FormatMac(*netbios) : std::string("none")) << ", processor \"" << SystemHardware().CpuBrand() << "\", identifier " << id << "\n";

  SetDeviceIdSourcesForTesting(nullptr, {});
  fs::remove_all(root);
  fs::remove_all(second_root);
}

}  // namespace
}  // namespace ZRMacID
