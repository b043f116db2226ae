#include "reinstall.h"

#include "global_config.h"
#include "logger.h"

int32_t Reinstall::Main() {
  NotifyStart();
  NotifyInstallStart();
  if (!Run()) return BadExit("switch to normal mode fail", kInstRegistryWriteFailed);
  NotifyInstallEnd();
  NotifyComplete();
  return kInstSuccess;
}

bool Reinstall::Run() {
  // The switch to normal mode is not part of this build yet: report it as a
  // failed registration so the exit code never claims success.
  Log("switch to normal mode unavailable");
  GConfig->exit_code = kInstRegistryWriteFailed;
  return false;
}
