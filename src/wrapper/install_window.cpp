#include "src/wrapper/install_window.h"

#include "foundation/logger.h"

void InstallWindow::Exec() {
  Log("no window available, running without one");
  RunJobToEnd();
}
