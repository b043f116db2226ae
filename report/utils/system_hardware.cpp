// The system side of the hardware seam: every fact comes from this machine.
#include "report/utils/adapter_address.h"
#include "report/utils/cpu_brand.h"
#include "report/utils/disk_identity.h"
#include "report/utils/hardware_source.h"

namespace ZRMacID {
namespace {

class SystemHardwareSource final : public HardwareSource {
 public:
  std::vector<NetworkAdapter> ListAdapters() override { return ListSystemAdapters(); }
  int AdapterRank(const std::string& adapter_name) override { return SystemAdapterRank(adapter_name); }
  std::optional<MacAddress> NetbiosAddress() override { return SystemNetbiosAddress(); }
  std::optional<DiskIdentity> ReadDiskIdentity() override { return ReadSystemDiskIdentity(); }
  std::string CpuBrand() override { return GetCpuBrand(); }
};

}  // namespace

HardwareSource& SystemHardware() {
  // Never destroyed: the identifier may be asked for while statics go away.
  static auto* source = new SystemHardwareSource;
  return *source;
}

}  // namespace ZRMacID
