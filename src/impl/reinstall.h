// The job for a store that is installed but not fully: nothing is
// downloaded; the store's interface library is put back, the links, the .apk
// association, the context menus and the uninstall entry are registered, and
// a running store is told how to show itself. It reports like an install.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "src/config/install_config.h"
#include "src/impl/install_impl.h"

// What the switch to normal mode does besides restoring the library.
struct NormalModeOptions {
  bool create_desktop_link = false;
  bool create_start_menu_link = false;
  std::optional<bool> show_main_window;
  std::optional<bool> show_tray;
};
// From the install configuration: the links as configured (1), the main
// window for pullup_type 1, the tray unless pullup_type is 3.
NormalModeOptions NormalModeOptionsFrom(const InstallConfig& config);

// Body of the message that tells the store how to show itself.
struct StoreWindowOptions {
  std::optional<bool> show_tray;
  std::optional<bool> show_main_window;
};
// Each key only when engaged.
void to_json(nlohmann::json& json, const StoreWindowOptions& options);

class Reinstall : public InstallImpl {
 public:
  using InstallImpl::InstallImpl;

  // On the install thread. A failed switch stores result code 4.
  int32_t Main() override;
  // The switch cannot be interrupted.
  void Stop() override {}
  void Pause() override {}
  void Resume() override {}

  // False only when the interface library could be neither restored nor
  // created; then nothing is registered. The other steps are not checked.
  // The calling thread has COM initialised.
  bool SwitchToNormalMode(const std::wstring& version, const NormalModeOptions& options);
};
