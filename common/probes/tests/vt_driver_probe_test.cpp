#include "common/probes/vt_driver_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/probes/vt_state_value.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/scoped_handle.h"
#include "tests/support/test_product.h"

namespace {

// Stands in for the service manager, the driver's device and the stored
// state, answering as the test says and writing down each call.
class FakeVtSystem : public VtDriverSystem {
 public:
  bool manager_opens = true;
  DWORD create_error = 0;
  bool existing_opens = true;
  DWORD start_error = 0;
  bool device_opens = true;
  uint32_t answer = 0;

  std::vector<std::string> calls;
  std::wstring driver_path;
  uint32_t request = 0;

  void SetDebugPrivilege(bool enable) override { calls.push_back(enable ? "privilege on" : "privilege off"); }
  void RemoveService() override { calls.push_back("remove"); }
  bool OpenManager() override {
    calls.push_back("manager");
    return manager_opens;
  }
  DWORD CreateDriverService(const std::wstring& path) override {
    calls.push_back("create");
    driver_path = path;
    return create_error;
  }
  bool OpenExistingService() override {
    calls.push_back("open service");
    return existing_opens;
  }
  DWORD StartDriverService() override {
    calls.push_back("start");
    return start_error;
  }
  void CloseServiceAndManager() override { calls.push_back("close service"); }
  bool OpenDevice() override {
    calls.push_back("device");
    return device_opens;
  }
  uint32_t QueryDevice(uint32_t word) override {
    calls.push_back("query");
    request = word;
    return answer;
  }
  void CloseDevice() override { calls.push_back("close device"); }
  void WriteVtState(int state) override { calls.push_back("store " + std::to_string(state)); }
};

using Calls = std::vector<std::string>;

TEST(VtDriverProbe, ProbeTable) {
  const Calls asked = {"privilege on", "remove", "manager", "create", "start", "close service", "device", "query"};
  const auto then = [](Calls calls, std::initializer_list<std::string> more) {
    calls.insert(calls.end(), more);
    return calls;
  };
  const struct {
    const char* name;
    void (*setup)(FakeVtSystem&);
    int result;
    Calls calls;
  } cases[] = {
      {"enabled", [](FakeVtSystem& s) { s.answer = 0x2000; }, 1,
       then(asked, {"store 1", "close device", "remove", "privilege off"})},
      {"disabled", [](FakeVtSystem& s) { s.answer = 0x1000; }, 0,
       then(asked, {"store 0", "close device", "remove", "privilege off"})},
      {"another answer", [](FakeVtSystem& s) { s.answer = 0x3000; }, -1,
       then(asked, {"store -1", "close device", "remove", "privilege off"})},
      {"no answer", [](FakeVtSystem&) {}, -1, then(asked, {"store -1", "close device", "remove", "privilege off"})},
      {"a service left over is opened",
       [](FakeVtSystem& s) {
         s.create_error = ERROR_SERVICE_EXISTS;
         s.answer = 0x2000;
       },
       1,
       {"privilege on", "remove", "manager", "create", "open service", "start", "close service", "device", "query",
        "store 1", "close device", "remove", "privilege off"}},
      {"a service left over that does not open",
       [](FakeVtSystem& s) {
         s.create_error = ERROR_SERVICE_EXISTS;
         s.existing_opens = false;
       },
       -1,
       {"privilege on", "remove", "manager", "create", "open service", "close service", "privilege off"}},
      {"creation refused",
       [](FakeVtSystem& s) { s.create_error = ERROR_ACCESS_DENIED; },
       -1,
       {"privilege on", "remove", "manager", "create", "close service", "privilege off"}},
      {"already running counts as started",
       [](FakeVtSystem& s) {
         s.start_error = ERROR_SERVICE_ALREADY_RUNNING;
         s.answer = 0x1000;
       },
       0, then(asked, {"store 0", "close device", "remove", "privilege off"})},
      {"the driver does not start",
       [](FakeVtSystem& s) { s.start_error = ERROR_FILE_NOT_FOUND; },
       -1,
       {"privilege on", "remove", "manager", "create", "start", "close service", "remove", "privilege off"}},
      {"the device does not open",
       [](FakeVtSystem& s) {
         s.device_opens = false;
         s.answer = 0x2000;
       },
       -1,
       {"privilege on", "remove", "manager", "create", "start", "close service", "device", "remove", "privilege off"}},
      {"no service manager",
       [](FakeVtSystem& s) { s.manager_opens = false; },
       -1,
       {"privilege on", "remove", "manager", "privilege off"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TestProduct product;
    FakeVtSystem system;
    c.setup(system);
    VtDriverProbe probe;
    EXPECT_EQ(ProbeVtByDriver(probe, system), c.result);
    EXPECT_EQ(system.calls, c.calls);
    EXPECT_EQ(probe.state, c.result);
  }
}

TEST(VtDriverProbe, AProcessProbesOnceAndKeepsTheResult) {
  for (const uint32_t answer : {0x2000u, 0x5555u}) {
    test_support::TestProduct product;
    FakeVtSystem system;
    system.answer = answer;
    VtDriverProbe probe;
    const int first = ProbeVtByDriver(probe, system);
    const size_t calls = system.calls.size();
    system.answer = 0x1000;
    EXPECT_EQ(ProbeVtByDriver(probe, system), first);
    EXPECT_EQ(system.calls.size(), calls) << "the second call touches nothing";
  }
}

TEST(VtDriverProbe, RegistersTheDriverOfTheEnginesFolder) {
  test_support::TestProduct product;
  FakeVtSystem system;
  VtDriverProbe probe;
  ProbeVtByDriver(probe, system);
  const std::filesystem::path engine = MultiInst::Instance().GetProductDir(ProductType::kApplication, false);
  EXPECT_EQ(std::filesystem::path(system.driver_path), engine / L"cpuinfo_signed.sys");
  EXPECT_TRUE(std::filesystem::is_directory(engine)) << "the folder is made";
  EXPECT_NE(system.request, 0u) << "the request word goes to the driver";
}

TEST(VtDriverProbe, UnderWineTheDriverDoesNotAnswerAndNoServiceRemains) {
  test_support::TestProduct product;
  VtDriverProbe probe;
  EXPECT_EQ(ProbeVtByDriver(probe), -1);
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), L"VtState", -7), -7) << "nothing answered";
  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  ASSERT_TRUE(manager);
  ScopedServiceHandle service(OpenServiceW(manager.get(), L"GET_VT", SERVICE_QUERY_STATUS));
  EXPECT_FALSE(service) << "the service was removed again";
  EXPECT_EQ(ProbeVtByDriver(probe), -1);
}

TEST(VtDriverProbe, TheStateIsStoredMachineWide) {
  test_support::TestProduct product;
  for (const int state : {1, 0, -1}) {
    ASSERT_TRUE(param::WriteVtState(state));
    EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), L"VtState", -7), state);
  }
}

}  // namespace
