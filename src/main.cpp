// Process entry of the installer: start-up, the choice of front-end and job,
// the run on the main thread, shutdown, and the stored result as exit code.
#include <windows.h>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

#include "foundation/logger.h"
#include "foundation/product_files.h"
#include "report/cipher/openssl_start.h"
#include "report/trovel_client.h"
#include "src/boot/initialize.h"
#include "src/config/global_config.h"
#include "src/config/installed_state.h"
#include "src/config/pending_install.h"
#include "src/impl/install.h"
#include "src/impl/install_constants.h"
#include "src/impl/reinstall.h"
#include "src/wrapper/feedback_services.h"
#include "src/wrapper/install_window.h"
#include "src/wrapper/install_wrapper.h"

namespace {

std::once_flag curl_initialised;

std::shared_ptr<InstallWrapper> ChooseFrontEnd() {
  if (GConfig->install_config.install_mode == 2 && !IsInstalledButNotFully()) {
    return CreateFrontEnd<InstallSilent>();
  }
  return CreateFrontEnd<InstallWindow>();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything can reach OpenSSL: no configuration of the user's
  // choosing, no clean-up under threads that report while the process exits.
  Trovel::StartOpenSsl();
  if (!Initialize(instance)) {
    Uninitialize();
    return 0;
  }
  SaveSvid(TrovelClient::TrovelDeviceId());
  StartEnvStatusReport();

  UseFeedbackServices();
  // An install that did not end left its record, and the product does not
  // count as installed: a run that installs continues that install, with
  // the killed run's choices for its window to show and its links to follow.
  std::optional<PendingInstall> pending;
  if (GConfig->install_action != install_constants::kDownloadOnly && !IsProductInstalled()) {
    pending = ReadPendingInstall();
  }
  if (pending) AdoptPendingInstallChoices(*pending, *GConfig);
  std::shared_ptr<InstallWrapper> front_end = ChooseFrontEnd();

  std::shared_ptr<InstallImpl> job;
  if (!IsProductInstalled()) {
    Log("not install kro");
    std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_ALL); });
    auto install = std::make_shared<Install>(front_end);
    if (pending) install->ContinuePendingInstall(std::move(*pending));
    job = std::move(install);
  } else if (IsInstalledFully()) {
    Log("already install fully kro. no actual install");
  } else if (GConfig->flags & kFlagRelateEngine) {
    Log("alreay install engine. target is engine. no actual install");
  } else {
    job = std::make_shared<Reinstall>(front_end);
  }
  front_end->SetJob(std::move(job));
  front_end->Exec();
  Uninitialize();
  // Threads that are still running cannot change the code from here on.
  const int exit_code = GConfig->exit_code.Freeze();
  front_end.reset();
  return exit_code;
}
