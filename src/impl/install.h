// A fresh install of the product: component list, downloads, extraction,
// setup programs and registration.
#pragma once

#include "install_impl.h"

class Install : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

 protected:
  bool Run() override;
};
