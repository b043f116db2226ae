// What the installer's windows ask of the rest of the system: the support
// group's settings, the feedback actions, web pages, messages to the SDK
// host, the uninstaller, the store, the single-instance object and the
// download clients of the carousel's pictures. The
// windows reach them only through this table, so tests can stand in for
// each one.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "ipc/ipc_packet.h"
#include "common/data/support_group.h"
#include "src/wrapper/window/carousel.h"

struct WindowServices {
  // Blocks on the network; called on a thread of its own.
  std::function<XVGroupCfg()> fetch_group_cfg;
  // Opens the group's join link; with `copy_diagnosis` also starts a
  // diagnosis and puts its note on the clipboard.
  std::function<void(HWND owner, const std::string& group_link, bool copy_diagnosis)> open_group_feedback;
  std::function<void(HWND owner, bool copy_diagnosis)> open_forum_feedback;
  std::function<void(const std::wstring& url)> open_web_page;
  std::function<bool(std::shared_ptr<ipc::IpcPacket> packet, bool global)> send_ipc;
  std::function<void()> uninstall;
  // Hands the app task back to the store (without its environment check).
  std::function<void()> launch_market_install_app;
  std::function<void()> launch_market_after_install;
  std::function<void()> create_links_after_install;
  // Deletes the saved task that resumes the install at the next logon.
  std::function<void()> remove_continue_install_task;
  // Lets another installer start.
  std::function<void()> release_single_instance;
  // The clients that fetch the carousel's pictures (on their own thread).
  std::function<PictureDownloaders()> picture_downloaders;
};

// The services in use: the installer core's own until others are set.
const WindowServices& GetWindowServices();
// Replaces those of the given members that are set; before any window exists.
void SetWindowServices(const WindowServices& services);

// For tests: the given services while it lives; members left empty keep the
// real ones. Set before any window exists.
class ScopedWindowServices {
 public:
  explicit ScopedWindowServices(const WindowServices& services);
  ~ScopedWindowServices();
  ScopedWindowServices(const ScopedWindowServices&) = delete;
  ScopedWindowServices& operator=(const ScopedWindowServices&) = delete;

 private:
  WindowServices previous_;
};
