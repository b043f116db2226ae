// A second program for the device identifier's cross-process tests: it asks
// for the identifier and writes it to a file. Its exit code says whether it
// computed the identifier (1) or copied it from another process (0).
//   device_id_probe lead|lead-dies|follow|follow-stay|after <profile root> <output file> <event prefix>
// "lead" signals <prefix>-computing from inside the computation and goes on
// once <prefix>-release is set; "lead-dies" ends there instead (exit code 3),
// like a process that dies while computing; "follow" first checks that
// another process is computing and signals <prefix>-seen; "follow-stay" then
// also signals <prefix>-done once it has the identifier and keeps running
// until <prefix>-end is set; "after" just asks.
#include <windows.h>

#include <fstream>
#include <string>
#include <utility>

#include "report/tests/own_rights_scope.h"
#include "report/trovel_client.h"
#include "report/utils/device_id.h"
#include "report/utils/device_id_constants.h"
#include "report/utils/hardware_source.h"
#include "report/utils/win_handle.h"

namespace {

constexpr int kCopied = 0;
constexpr int kComputed = 1;
constexpr int kBadArguments = 2;
constexpr int kDiedWhileComputing = 3;
constexpr int kNobodyComputing = 4;
constexpr DWORD kGateTimeoutMs = 60000;

// The machine's hardware, noting that it was asked and optionally held at a
// gate first.
class ProbedHardware : public ZRMacID::HardwareSource {
 public:
  ProbedHardware(std::wstring prefix, bool gated, bool dies) : prefix_(std::move(prefix)), gated_(gated), dies_(dies) {}

  bool asked = false;

  std::vector<ZRMacID::NetworkAdapter> ListAdapters() override {
    asked = true;
    if (gated_) {
      Trovel::KernelHandle computing(OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix_ + L"-computing").c_str()));
      Trovel::KernelHandle release(OpenEventW(SYNCHRONIZE, FALSE, (prefix_ + L"-release").c_str()));
      if (computing.valid()) SetEvent(computing.get());
      if (release.valid()) WaitForSingleObject(release.get(), kGateTimeoutMs);
      if (dies_) ExitProcess(kDiedWhileComputing);
    }
    return system().ListAdapters();
  }
  int AdapterRank(const std::string& name) override { return system().AdapterRank(name); }
  std::optional<ZRMacID::MacAddress> NetbiosAddress() override { return system().NetbiosAddress(); }
  std::optional<ZRMacID::DiskIdentity> ReadDiskIdentity() override { return system().ReadDiskIdentity(); }
  std::string CpuBrand() override { return system().CpuBrand(); }

 private:
  static ZRMacID::HardwareSource& system() { return ZRMacID::SystemHardware(); }
  std::wstring prefix_;
  bool gated_;
  bool dies_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return kBadArguments;
  const std::wstring mode = argv[1];
  const std::wstring prefix = argv[4];
  const bool lead = mode == L"lead" || mode == L"lead-dies";
  const bool follow = mode == L"follow" || mode == L"follow-stay";
  if (!lead && !follow && mode != L"after") return kBadArguments;

  ProbedHardware hardware(prefix, lead, mode == L"lead-dies");
  ZRMacID::SetDeviceIdSourcesForTesting(&hardware, argv[2]);
  // As a host with its own rights that set the library up: the profile is kept.
  Trovel::SetUserFilesScope(Trovel::OwnRightsScope());
  if (follow) {
    if (ZRMacID::SharedDeviceIdStateForTesting() != ZRMacID::kStateComputing) return kNobodyComputing;
    Trovel::KernelHandle seen(OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"-seen").c_str()));
    if (!seen.valid()) return kBadArguments;
    SetEvent(seen.get());
  }
  const std::string& id = TrovelClient::TrovelDeviceId();
  std::ofstream(argv[3], std::ios::binary) << id;
  if (mode == L"follow-stay") {
    Trovel::KernelHandle done(OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"-done").c_str()));
    Trovel::KernelHandle end(OpenEventW(SYNCHRONIZE, FALSE, (prefix + L"-end").c_str()));
    if (!done.valid() || !end.valid()) return kBadArguments;
    SetEvent(done.get());
    WaitForSingleObject(end.get(), kGateTimeoutMs);
  }
  return hardware.asked ? kComputed : kCopied;
}
