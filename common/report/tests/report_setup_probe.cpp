// A host for the start-up's report set-up in a process and an image of its
// own (the device identifier is shared by the running processes of one
// image): it names a roaming folder of its own for this process, runs the
// set-up the start-up runs and writes what it found as JSON.
//   report_setup_probe <roaming folder> <result file>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "common/report/report_setup.h"
#include "common/report/reporter.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "report/tests/roaming_folder_setting.h"
#include "report/trovel_client.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

constexpr int kBadArguments = 2;
constexpr int kNoRoamingSetting = 3;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return kBadArguments;
  const std::filesystem::path roaming = argv[1];
  const Trovel::RoamingFolderSetting setting(roaming.wstring());
  if (!setting.named()) return kNoRoamingSetting;
  {
    // A product of its own, whose folders lie below the roaming folder named
    // above; its requests would go to the test hosts.
    test_support::TestProduct product;
    RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), L"api_debug_mode", 1);
    const bool empty_before = std::filesystem::is_empty(roaming);

    param::InitReport();

    const std::string device_id = TrovelClient::TrovelDeviceId();
    const std::filesystem::path profile = roaming / L"Morvale" / L"trovel" / L"GlobalMgr.db";
    const nlohmann::json result = {
        {"roaming_empty_before", empty_before},
        {"device_id", device_id},
        {"common_device_id",
         TrovelClient::common_params().contains("A3") ? TrovelClient::common_params().at("A3") : std::string()},
        {"profile", test_support::ReadFileBytes(profile)},
    };
    pellora_report::Reporter::Instance().StopWorker();
    TrovelClient::UninitSDK();
    std::ofstream(std::filesystem::path(argv[2]), std::ios::binary) << result.dump();
  }
  return 0;
}
