// Switches a store that is installed but not fully back to normal mode.
#pragma once

#include "install_impl.h"

class Reinstall : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

  int32_t Main() override;
  // The switch cannot be interrupted.
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}

 private:
  bool Run();
};
