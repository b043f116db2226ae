// Makes the machine's 16-byte device identifier from its hardware
// fingerprints, or keeps the one stored in the profile file while the
// hardware it was made from is still there.
#pragma once

#include <filesystem>

#include "report/utils/device_id_profile.h"
#include "report/utils/hardware_source.h"

namespace ZRMacID {

class CSeqIDGenerator {
 public:
  // `hardware` supplies the machine facts; `profile_root` replaces the
  // roaming application-data folder as the profile's home when not empty.
  explicit CSeqIDGenerator(HardwareSource& hardware, std::filesystem::path profile_root = {});
  virtual ~CSeqIDGenerator();

  // Fills `id` with the stored or a newly made identifier and rewrites the
  // profile when it made one. True unless no identifier could be made.
  bool GenerateSeqID(DeviceIdBytes& id);

 private:
  HardwareSource& hardware_;
  std::filesystem::path profile_root_;
};

}  // namespace ZRMacID
