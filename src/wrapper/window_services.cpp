#include "src/wrapper/window_services.h"

#include "foundation/logger.h"
#include "foundation/privileges.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_client.h"
#include "src/config/global_config.h"
#include "src/tool/auto_continue_install.h"
#include "src/tool/single_instance.h"
#include "src/tool/store_hand_off.h"
#include "src/tool/uninstaller.h"
#include "src/tool/web_link.h"
#include "src/wrapper/after_install.h"

namespace {

// Through the system's URL handler at medium integrity, as the user's own
// programs run: the browser it starts must not inherit the installer's rights.
void OpenWebPage(const std::wstring& url) { OpenWebLink(WideToUtf8(url)); }

WindowServices RealServices() {
  WindowServices services;
  // Until the entry function gives the feedback actions: the built-in group,
  // whose link is opened as it is.
  services.fetch_group_cfg = [] { return XVGroupCfg{}; };
  services.open_group_feedback = [](HWND, const std::string& link, bool) { OpenWebLink(link); };
  services.open_forum_feedback = [](HWND, bool) { Log("the support forum is not available in this build"); };
  services.open_web_page = OpenWebPage;
  services.send_ipc = [](std::shared_ptr<ipc::IpcPacket> packet, bool global) {
    return ipc::Send(std::move(packet), global);
  };
  services.uninstall = Uninstall;
  services.launch_market_install_app = [] { LaunchMarketInstallApp(false); };
  services.launch_market_after_install = LaunchMarketAfterInstall;
  services.create_links_after_install = CreateLinksAfterInstall;
  services.remove_continue_install_task = [] {
    RemoveContinueInstallTask(GConfig->install_json, GConfig->resumed_task_count, 1);
  };
  services.release_single_instance = [] {
    ReleaseInstallerMutex(GConfig->install_config.channel_id.value_or(0), GConfig->install_action, IsProcessElevated());
  };
  services.picture_downloaders = BoundedPictureDownloaders;
  return services;
}

WindowServices& Current() {
  static WindowServices services = RealServices();
  return services;
}

template <typename F>
void Override(F& target, const F& given) {
  if (given) target = given;
}

}  // namespace

const WindowServices& GetWindowServices() { return Current(); }

void SetWindowServices(const WindowServices& services) {
  WindowServices& current = Current();
  Override(current.fetch_group_cfg, services.fetch_group_cfg);
  Override(current.open_group_feedback, services.open_group_feedback);
  Override(current.open_forum_feedback, services.open_forum_feedback);
  Override(current.open_web_page, services.open_web_page);
  Override(current.send_ipc, services.send_ipc);
  Override(current.uninstall, services.uninstall);
  Override(current.launch_market_install_app, services.launch_market_install_app);
  Override(current.launch_market_after_install, services.launch_market_after_install);
  Override(current.create_links_after_install, services.create_links_after_install);
  Override(current.remove_continue_install_task, services.remove_continue_install_task);
  Override(current.release_single_instance, services.release_single_instance);
  Override(current.picture_downloaders, services.picture_downloaders);
}

ScopedWindowServices::ScopedWindowServices(const WindowServices& services) : previous_(Current()) {
  SetWindowServices(services);
}

ScopedWindowServices::~ScopedWindowServices() { Current() = previous_; }
