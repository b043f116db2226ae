#include "report/utils/seq_id_generator.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "report/log/log_record.h"
#include "report/utils/adapter_address.h"
#include "report/utils/device_id_constants.h"
#include "report/utils/md5.h"
#include "report/utils/user_files_scope.h"

namespace ZRMacID {

CSeqIDGenerator::CSeqIDGenerator(HardwareSource& hardware, std::filesystem::path profile_root)
    : hardware_(hardware), profile_root_(std::move(profile_root)) {}

CSeqIDGenerator::~CSeqIDGenerator() = default;

bool CSeqIDGenerator::GenerateSeqID(DeviceIdBytes& id) {
  MacAddress address{};
  GetMacByNetbios(hardware_, address);
  const std::string mac_text = FormatMac(address);
  const std::optional<DiskIdentity> disk = hardware_.ReadDiskIdentity();
  const std::string disk_text = disk ? disk->serial + disk->model + disk->firmware : std::string();
  const std::string cpu_brand = hardware_.CpuBrand();

  Fingerprints now;
  now.mac = Md5Hex(mac_text);
  if (disk) now.disk = Md5Hex(disk_text);
  if (!cpu_brand.empty()) now.cpu = Md5Hex(cpu_brand);

  // The profile lies in the user's roaming folder: found, opened, read,
  // written and let go inside the host's user-files scope (the hardware was
  // read before, with the process's own rights). Without a scope it is not
  // touched, and the identifier comes from the hardware alone.
  const Trovel::UserFilesAccess access = Trovel::EnterUserFilesScope();
  std::wstring path;
  DWORD status = kProfileFolderFailed;
  Trovel::HeldFolders folders;
  Trovel::FileHandle profile;
  if (access) {
    profile = OpenProfileFile(profile_root_, folders, path, status);
  } else {
    TROVEL_LOG(Trovel::kLogWarn)
        << "device profile skipped, no user-files scope: the identifier comes from the hardware";
  }
  bool upgrade = false;
  if (status == kProfileExisted && ReadProfile(path, now, upgrade, id)) return true;

  Md5 md5;
  md5.Update(mac_text);
  if (disk) md5.Update(disk_text);
  if (upgrade) md5.Update(cpu_brand);
  id = md5.Final();

  if (profile.valid()) WriteProfile(profile, folders, id, now);
  return true;
}

}  // namespace ZRMacID
