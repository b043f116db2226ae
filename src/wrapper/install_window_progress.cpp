// The job's events and the store's app states on the window's thread.
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"
#include "src/events/install_events.h"
#include "src/wrapper/install_window.h"

void InstallWindow::OnInstallCtrl(const InstallEvent& event) {
  switch (event.state) {
    case kEventInstallStart:
      LockClose(true);
      break;
    case kEventComplete:
      LockClose(false);
      SwitchCard(current_card_.card_id, cards::kInstallComplete, false);
      break;
    case kEventError:
    case kEventCancelled:
      LockClose(false);
      ReportError();
      installing_precent_label_->SetText(fmt::format(L"安装失败，错误码：{}", GConfig->exit_code.Get()));
      installing_precent_label_->SetTextColor(0xFFFF0000);
      break;
    default:
      if (event.percent) {
        const double percent = *event.percent;
        installing_progress_->SetValue(static_cast<int>(percent));
        installing_precent_label_->SetText(fmt::format(L"{:.2f}% 正在{}，请稍候...", percent, action_verb_));
      }
      break;
  }
}

void InstallWindow::OnAppInstallCtrl(const InstallerAppInstallState& state) {
  Log("app state {} for {}", state.state, state.app_id);
}
