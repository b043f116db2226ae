#include "install.h"

#include "global_config.h"
#include "logger.h"

bool Install::Run() {
  // The component-list request is not part of this build yet: the run ends
  // as a failed request so its exit code never claims an install.
  Log("component list unavailable");
  GConfig->exit_code = kInstRequestComponentsFailed;
  GConfig->error_message = "component list unavailable";
  return false;
}
