#include "app_status_sender.h"

#include "install_states.h"

void MakeAppStatus(const std::string& status, bool download_only, const std::string& sdk_product,
                   const std::string& app_id, const std::string& recommend_id, float percent,
                   const std::string& completed, const std::string& total) {
  SendAppStatus(BuildAppStatus(status, download_only, sdk_product, app_id, recommend_id, percent, completed, total));
}

void SendAppStatus(const AppStatus& status) {
  if (const auto kept = ToPersistedAppStatus(status)) SaveInstallState(OpenInstallStatesDatabase(), *kept);
}
