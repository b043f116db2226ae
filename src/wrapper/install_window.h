// The window front-end. Until the installer's windows are built, it runs the
// job like the silent front-end, without a window, so a window-mode run
// still installs and ends with the job's result.
#pragma once

#include "src/wrapper/install_wrapper.h"

class InstallWindow : public InstallSilent {
 public:
  void Exec() override;
};
