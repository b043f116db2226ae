// The end of the run: the hand-over to the store.
#include "src/config/global_config.h"
#include "src/wrapper/install_window.h"
#include "src/wrapper/window_services.h"

void InstallWindow::Finish() {
  if (GConfig->install_config.pullup_type.value_or(1) != 0) GetWindowServices().launch_market_after_install();
  Exit();
}
