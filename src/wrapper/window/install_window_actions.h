// What the install flow does outside the window: the job, the store, the SDK
// host, the saved task, links, marks and reports. The window takes the
// system's; tests put in fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "src/impl/install_interface.h"
#include "src/tool/auto_continue_install.h"

using ClickParams = std::map<std::string, std::string>;

struct InstallWindowActions {
  // The job.
  std::function<bool()> has_job;
  // Starts the install thread; false when it cannot (or already ran).
  std::function<bool()> start_install_thread;

  // Product state.
  std::function<bool()> is_product_installed;
  std::function<int()> client_type;
  std::function<std::wstring()> main_version;
  std::function<uint32_t()> store_auto_start_switch;
  std::function<bool()> store_running;

  // Hand-overs.
  std::function<void(const std::string& state, const std::string& product, std::optional<int32_t> hwnd)>
      send_installer_state;
  std::function<bool(bool show_env_check)> launch_store_install_app;
  std::function<void()> launch_store_after_install;
  std::function<bool(const std::string& uri, bool silent)> launch_store_uri;
  std::function<void()> create_links;
  std::function<void()> uninstall;
  std::function<void(const std::wstring& name)> set_registry_mark;

  // The saved task that resumes an interrupted app install.
  std::function<bool()> set_installer_auto_start;
  std::function<bool(const ContinueInstallTaskInfo& task)> save_continue_task;
  std::function<void(const std::string& install_json, int32_t count, int32_t flag)> remove_continue_task;

  // The environment-check watcher, reporting to `front_end` until stopped.
  std::function<void(bool store_was_running, IInstallNotify& front_end)> start_env_watcher;
  std::function<void()> stop_env_watcher;

  // The store-exit wait: a pause of its thread, ended early on stop.
  std::function<void(std::chrono::milliseconds, std::stop_token)> sleep;

  // Reports.
  std::function<void(const std::string& card, const std::string& element, const ClickParams& params)> report_click;
  std::function<void(int32_t state, bool begin, int32_t type, int64_t duration_ms)> report_stage;
  std::function<void()> report_error;

  // Folders.
  std::function<bool(const std::wstring& path)> is_folder;
  std::function<bool(const std::wstring& path)> create_folders;
  std::function<bool(wchar_t letter)> is_usb_drive;
  std::function<bool(wchar_t letter)> is_ntfs_or_refs_drive;
};

// The system's: everything above bound to the installer's operations, except
// the job, the watcher and the click report, which the window fills in.
InstallWindowActions SystemInstallWindowActions();
