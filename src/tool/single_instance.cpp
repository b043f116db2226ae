/*
 * Builds the single-instance mutex name and passes it to the named-mutex helpers; taking and
 * releasing derive the same name and scope from the same arguments, so both calls reach the same
 * object.
 */
#include "src/tool/single_instance.h"

#include <fmt/format.h>

#include "foundation/named_mutex.h"
#include "foundation/product_files.h"

std::string InstallerMutexName(uint64_t channel_id, int32_t install_action) {
  // Action 1 with channel 42 gives the installer name followed by "-42"; every other action shares
  // the bare name.
  if (install_action == 1) return fmt::format("{}-{}", product_files::kInstallerUtf8, channel_id);
  return product_files::kInstallerUtf8;
}

bool IsInstallerRunning(uint64_t channel_id, int32_t install_action, bool elevated) {
  const bool global = install_action == 1 ? elevated : true;
  return CheckOrCreateNamedMutex(InstallerMutexName(channel_id, install_action), global);
}

void ReleaseInstallerMutex(uint64_t channel_id, int32_t install_action, bool elevated) {
  const bool global = install_action == 1 ? elevated : true;
  CloseNamedMutex(InstallerMutexName(channel_id, install_action), global);
}
