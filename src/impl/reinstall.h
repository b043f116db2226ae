// Switches a store that is installed but not fully back to normal mode.
#pragma once

#include "install_impl.h"

class Reinstall : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

 protected:
  bool Run() override;
};
