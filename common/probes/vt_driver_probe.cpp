#include "common/probes/vt_driver_probe.h"

#include <winioctl.h>

#include <filesystem>

#include "common/probes/vt_state_value.h"
#include "foundation/get_vt_service.h"
#include "foundation/multi_inst.h"
#include "foundation/privileges.h"
#include "foundation/product_files.h"
#include "foundation/scoped_handle.h"

namespace {

constexpr wchar_t kServiceName[] = L"GET_VT";
constexpr wchar_t kDevicePath[] = L"\\\\.\\InfoDriver";
constexpr wchar_t kDebugPrivilege[] = L"SeDebugPrivilege";
constexpr DWORD kQueryControlCode = CTL_CODE(0x22, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);  // 0x222000
// The word the driver expects as its request.
constexpr uint32_t kRequestWord = 0x56540001;
constexpr uint32_t kAnswerEnabled = 0x2000;
constexpr uint32_t kAnswerDisabled = 0x1000;

constexpr int32_t kNotProbed = -2;
constexpr int32_t kUnknown = -1;

class WindowsVtDriverSystem : public VtDriverSystem {
 public:
  void SetDebugPrivilege(bool enable) override { SetPrivilege(enable, kDebugPrivilege); }
  void RemoveService() override { StopAndDeleteGetVtService(); }
  bool OpenManager() override {
    manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    return manager_.valid();
  }
  DWORD CreateDriverService(const std::wstring& driver_path) override {
    service_.reset(CreateServiceW(manager_.get(), kServiceName, kServiceName, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                  SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, driver_path.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
    return service_ ? ERROR_SUCCESS : GetLastError();
  }
  bool OpenExistingService() override {
    service_.reset(OpenServiceW(manager_.get(), kServiceName, SERVICE_ALL_ACCESS));
    return service_.valid();
  }
  DWORD StartDriverService() override {
    return StartServiceW(service_.get(), 0, nullptr) ? ERROR_SUCCESS : GetLastError();
  }
  void CloseServiceAndManager() override {
    service_.reset();
    manager_.reset();
  }
  bool OpenDevice() override {
    device_.reset(CreateFileW(kDevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return device_.valid();
  }
  uint32_t QueryDevice(uint32_t request) override {
    uint32_t answer = 0;
    DWORD returned = 0;
    // Only the answer word counts, not the call's own result.
    DeviceIoControl(device_.get(), kQueryControlCode, &request, sizeof request, &answer, sizeof answer, &returned,
                    nullptr);
    return answer;
  }
  void CloseDevice() override { device_.reset(); }
  void WriteVtState(int state) override { param::WriteVtState(state); }

 private:
  ScopedServiceHandle manager_;
  ScopedServiceHandle service_;
  ScopedFileHandle device_;
};

// Asks the started driver; true when its device opened. The state is stored
// whatever the answer.
bool AskDriver(VtDriverProbe& probe, VtDriverSystem& system) {
  if (!system.OpenDevice()) return false;
  const uint32_t answer = system.QueryDevice(kRequestWord);
  if (answer == kAnswerEnabled) probe.state = 1;
  if (answer == kAnswerDisabled) probe.state = 0;
  system.WriteVtState(probe.state);
  // Closed before the service is stopped: a driver with an open device does
  // not stop.
  system.CloseDevice();
  return true;
}

}  // namespace

VtDriverProbe& VtDriverProbe::Instance() {
  // Never destroyed: the environment record asks it from threads that may
  // still run while the process exits.
  static VtDriverProbe* const probe = new VtDriverProbe;
  return *probe;
}

int ProbeVtByDriver(VtDriverProbe& probe) {
  WindowsVtDriverSystem system;
  return ProbeVtByDriver(probe, system);
}

int ProbeVtByDriver(VtDriverProbe& probe, VtDriverSystem& system) {
  std::lock_guard lock(probe.mutex);
  if (probe.state != kNotProbed) return probe.state;
  probe.state = kUnknown;

  const std::filesystem::path driver =
      std::filesystem::path(MultiInst::Instance().GetProductDir(ProductType::kApplication, true)) /
      product_files::kVtDriver;
  system.SetDebugPrivilege(true);
  // One left by an earlier run that stopped half-way.
  system.RemoveService();

  int result = kUnknown;
  if (system.OpenManager()) {
    const DWORD created = system.CreateDriverService(driver.wstring());
    const bool have_service =
        created == ERROR_SUCCESS || (created == ERROR_SERVICE_EXISTS && system.OpenExistingService());
    if (!have_service) {
      system.CloseServiceAndManager();
    } else {
      const DWORD start = system.StartDriverService();
      system.CloseServiceAndManager();
      const bool started = start == ERROR_SUCCESS || start == ERROR_SERVICE_ALREADY_RUNNING;
      if (started && AskDriver(probe, system)) result = probe.state;
      system.RemoveService();
    }
  }
  system.SetDebugPrivilege(false);
  return result;
}
