// A fresh install of the product: component list, downloads, extraction,
// setup programs and registration.
#pragma once

#include "install_impl.h"

class Install : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

  int32_t Main() override;
  void Stop() override;
  void Pause() override;
  void Resume() override;

 private:
  bool Run();
};
