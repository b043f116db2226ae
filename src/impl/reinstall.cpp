#include "reinstall.h"

#include "global_config.h"
#include "logger.h"

bool Reinstall::Run() {
  // The switch to normal mode is not part of this build yet: report it as a
  // failed registration so the exit code never claims success.
  Log("switch to normal mode unavailable");
  GConfig->exit_code = kInstRegistryWriteFailed;
  return false;
}
