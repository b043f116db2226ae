#include "install.h"

#include "global_config.h"
#include "logger.h"

int32_t Install::Main() {
  NotifyStart();
  if (!Run()) return BadExit("request compinfo fail");
  NotifyComplete();
  return kInstSuccess;
}

void Install::Stop() { SetControlState(kStop); }

void Install::Pause() { SetControlState(kPause); }

void Install::Resume() { SetControlState(kRun); }

bool Install::Run() {
  // The component-list request is not part of this build yet: the run ends
  // as a failed request so its exit code never claims an install.
  Log("component list unavailable");
  GConfig->exit_code = kInstRequestComponentsFailed;
  GConfig->error_message = "component list unavailable";
  return false;
}
