#include "src/events/window_events.h"

#include <initializer_list>

#include "src/config/global_config.h"
#include "src/events/install_events.h"
#include "src/events/card_ids.h"

namespace window_events {
namespace {

const char* Flag(bool value) { return value ? "1" : "0"; }
const char* Setup(bool enabled) { return enabled ? "enable" : "disable"; }
bool Enabled(const std::optional<uint32_t>& field) { return field.value_or(0) != 0; }

std::string ErrorCode() { return std::to_string(GConfig->exit_code.Get()); }
std::string DurationMs() { return std::to_string(GConfig->install_duration.count() / 10000); }

void Send(const char* event, std::string_view card_id, std::string_view element_id, ReportParams& params) {
  params["page_id"] = PageId();
  params["card_id"] = std::string(card_id);
  params["element_id"] = std::string(element_id);
  FillCommonReportParams(params);
  pellora_report::Reporter::Instance().Report(event, params);
}

}  // namespace

std::string PageId() { return GConfig->install_ui == 1 ? "popup_sdk_install" : "popup_install"; }

void ReportExposure(bool begin, std::string_view card_id, std::string_view element_id, ReportParams params) {
  if (!begin && card_id == cards::kInstalling) {
    params["error_code"] = ErrorCode();
    params["duration_time"] = DurationMs();
  }
  Send(begin ? "dt_imp" : "dt_imp_end", card_id, element_id, params);
}

void ReportExposureLegacy(bool begin, std::string_view card_id, std::string_view element_id, bool legacy,
                          ReportParams params) {
  params["legacy"] = Flag(legacy);
  ReportExposure(begin, card_id, element_id, std::move(params));
}

void ReportClick(std::string_view card_id, std::string_view element_id, ReportParams params) {
  Send("dt_clck", card_id, element_id, params);
}

void ReportClickLegacy(std::string_view card_id, std::string_view element_id, bool legacy, ReportParams params) {
  params["legacy"] = Flag(legacy);
  ReportClick(card_id, element_id, std::move(params));
}

void ReportWindowButtonsExposure(bool begin, std::string_view card_id, bool legacy) {
  ReportExposureLegacy(begin, card_id, "close_btn", legacy);
  ReportExposureLegacy(begin, card_id, "mini_btn", legacy);
}

void ReportStartCardExposure(bool begin, bool legacy) {
  const std::string_view card = cards::kInstallStart;
  ReportWindowButtonsExposure(begin, card, legacy);
  ReportExposureLegacy(begin, card, "install_btn", legacy);
  ReportExposureLegacy(begin, card, "authorize_option", legacy, {{"setup", Setup(GConfig->user_consent)}});
  ReportExposureLegacy(begin, card, "terms_label", legacy);
  ReportExposureLegacy(begin, card, "expand_btn", legacy);
}

void ReportCustomCardExposure(bool begin) {
  const std::string_view card = cards::kCustomInstall;
  const InstallConfig& config = GConfig->install_config;
  ReportExposure(begin, card, "browse_btn");
  ReportExposure(begin, card, "start_menu_option", {{"setup", Setup(Enabled(config.create_start_menu_link))}});
  ReportExposure(begin, card, "desktop_link_option", {{"setup", Setup(Enabled(config.create_desktop_link))}});
  ReportExposure(begin, card, "auto_start_option", {{"setup", Setup(Enabled(config.auto_start_market))}});
}

void ReportInstallingCardExposure(bool begin) {
  const std::string_view card = cards::kInstalling;
  ReportWindowButtonsExposure(begin, card, false);
  ReportExposure(begin, card, "feedback_icon");
  ReportExposure(begin, card, "feedback_label");
}

void ReportCompleteCardExposure(bool begin, bool legacy) {
  const std::string_view card = cards::kInstallComplete;
  ReportWindowButtonsExposure(begin, card, legacy);
  ReportExposureLegacy(begin, card, "complete_btn", legacy);
}

void ReportSdkStartCardExposure(bool legacy) {
  const std::string_view card = cards::kInstallStart;
  ReportExposureLegacy(false, card, "install_btn", legacy);
  ReportExposureLegacy(false, card, "cancel_btn", legacy);
  ReportExposureLegacy(false, card, "authorize_option", legacy, {{"setup", Setup(GConfig->user_consent)}});
  ReportExposureLegacy(false, card, "terms_label", legacy);
  ReportExposureLegacy(false, card, "close_btn", legacy);
}

void ReportSdkInstallingCardExposure() {
  ReportExposure(false, cards::kInstalling, "none_element");
  ReportExposure(false, cards::kInstalling, "close_btn");
}

void ReportCardExposure(const CurrentCard& current) {
  const std::string_view card = current.card_id;
  if (GConfig->install_ui == 1) {
    if (card == cards::kInstallStart) ReportSdkStartCardExposure(current.legacy);
    if (card == cards::kInstalling) ReportSdkInstallingCardExposure();
    return;
  }
  if (card == cards::kInstallStart) {
    ReportStartCardExposure(false, current.legacy);
  } else if (card == cards::kCustomInstall) {
    ReportCustomCardExposure(false);
  } else if (card == cards::kInstalling) {
    ReportInstallingCardExposure(false);
  } else if (card == cards::kInstallComplete) {
    ReportCompleteCardExposure(false, current.legacy);
  }
}

void ReportBoxExposure(bool begin, std::string_view card_id, std::string_view source_card_id) {
  static constexpr std::initializer_list<const char*> kFeedbackBox = {"close_btn", "joinxv_btn", "forum_btn"};
  static constexpr std::initializer_list<const char*> kMessageBox = {"close_btn", "confirm_btn", "cancel_btn",
                                                                     "feedback_label", "feedback_icon"};
  for (const char* element : card_id == cards::kFeedbackTip ? kFeedbackBox : kMessageBox) {
    ReportExposure(begin, card_id, element,
                   {{"source_card_id", std::string(source_card_id)}, {"error_code", ErrorCode()}});
  }
}

void ReportBoxClick(std::string_view card_id, std::string_view source_card_id, std::string_view element_id,
                    ReportParams params) {
  params["source_card_id"] = std::string(source_card_id);
  params["error_code"] = ErrorCode();
  if (card_id == cards::kQuitInstall && element_id == "confirm_btn") params["duration_time"] = DurationMs();
  ReportClick(card_id, element_id, std::move(params));
}

}  // namespace window_events
