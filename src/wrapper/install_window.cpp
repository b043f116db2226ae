#include "install_window.h"

#include "logger.h"

void InstallWindow::Exec() {
  Log("no window available, running without one");
  RunJobToEnd();
}
