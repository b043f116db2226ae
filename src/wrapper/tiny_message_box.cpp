#include "src/wrapper/tiny_message_box.h"

#include <set>

#include "foundation/text_encoding.h"
#include "resources/resource_ids.h"
#include "src/config/global_config.h"
#include "src/events/card_ids.h"
#include "src/events/window_events.h"
#include "src/tool/installer_state.h"
#include "src/wrapper/box_observer.h"
#include "src/wrapper/window_services.h"

namespace {

// Popup, caption, system menu, clip children and siblings. Not visible at
// creation: the box shows when its modal loop starts, once it has its texts
// and its place (made visible at once it sat in the screen's corner until it
// was centred, and a click meant for it went elsewhere).
constexpr DWORD kBoxStyle = 0x86C80000;
constexpr DWORD kBoxExStyle = 0x00000100;
constexpr RECT kLoneConfirmPadding{196, 0, 0, 0};
constexpr char kCancelInstall[] = "cancel_install";

// The boxes whose confirmation ends the install: the quit box and those shown
// when the install has failed or been refused. The advice boxes of the folder
// choice are followed by the install going on, and the second installer's
// box concerns another run: they tell the SDK host nothing.
bool ConfirmCancelsInstall(std::string_view card_id) {
  static const std::set<std::string_view> kCancelling = {cards::kQuitInstall, cards::kInstallFailed,
                                                         cards::kInstallAppFailed, cards::kCheckEnvFailed,
                                                         cards::kCheckEnvCancel};
  return kCancelling.contains(card_id);
}

}  // namespace

std::wstring BoxWindowName() {
  const std::string& name = GConfig->install_config.display_name.value_or(std::string());
  return name.empty() ? L"MorvaleKro" : Utf8ToWide(name);
}

TinyMessageBox::TinyMessageBox(std::string card_id, std::string source_card_id)
    : card_id_(std::move(card_id)), source_card_id_(std::move(source_card_id)) {}

TinyMessageBox::~TinyMessageBox() { window_events::ReportBoxExposure(false, card_id_, source_card_id_); }

std::vector<DuiLib::RequiredControl> TinyMessageBox::GetRequiredControls() const {
  using DuiLib::Button;
  using DuiLib::Label;
  using DuiLib::Require;
  return {Require<Button>(L"close_btn"),     Require<Button>(L"confirm_btn"),  Require<Button>(L"cancel_btn"),
          Require<Label>(L"title_label"),    Require<Label>(L"content_label"), Require<Button>(L"feedback_icon"),
          Require<Button>(L"feedback_label")};
}

void TinyMessageBox::InitWindow() {
  SetIcon(IDI_PRODUCT_ICON);
  close_btn_ = FindControl<DuiLib::Button>(L"close_btn");
  confirm_btn_ = FindControl<DuiLib::Button>(L"confirm_btn");
  cancel_btn_ = FindControl<DuiLib::Button>(L"cancel_btn");
  title_label_ = FindControl<DuiLib::Label>(L"title_label");
  content_label_ = FindControl<DuiLib::Label>(L"content_label");
  feedback_icon_ = FindControl<DuiLib::Button>(L"feedback_icon");
  feedback_label_ = FindControl<DuiLib::Button>(L"feedback_label");
}

void TinyMessageBox::SetTexts(std::wstring_view title, std::wstring_view content, std::wstring_view confirm_text,
                              std::wstring_view cancel_text) {
  title_label_->SetText(title);
  content_label_->SetText(content);
  if (confirm_text.empty()) {
    confirm_btn_->SetVisible(false);
  } else {
    confirm_btn_->SetText(confirm_text);
  }
  if (cancel_text.empty()) {
    cancel_btn_->SetVisible(false);
    confirm_btn_->SetPadding(kLoneConfirmPadding);
  } else {
    cancel_btn_->SetText(cancel_text);
  }
}

void TinyMessageBox::Notify(DuiLib::Notification& msg) {
  if (msg.type == DuiLib::kNotifyClick) {
    // Closing posts the request: the rest of the row runs before the box goes.
    if (msg.sender == close_btn_) {
      Close(kBoxClose);
      window_events::ReportBoxClick(card_id_, source_card_id_, "close_btn");
      close_btn_->SetEnabled(false);
    } else if (msg.sender == confirm_btn_) {
      OnClickConfirm();
      confirm_btn_->SetEnabled(false);
    } else if (msg.sender == cancel_btn_) {
      Close(kBoxCancel);
      window_events::ReportBoxClick(card_id_, source_card_id_, "cancel_btn");
      cancel_btn_->SetEnabled(false);
    } else if (msg.sender == feedback_icon_) {
      OnClickFeedback("feedback_icon");
    } else if (msg.sender == feedback_label_) {
      OnClickFeedback("feedback_label");
    }
  }
  WindowImplBase::Notify(msg);
}

void TinyMessageBox::OnClickConfirm() {
  Close(kBoxConfirm);
  window_events::ReportBoxClick(card_id_, source_card_id_, "confirm_btn");
  if (!ConfirmCancelsInstall(card_id_)) return;
  const auto packet = BuildInstallerStatePacket(InstallerState{kCancelInstall, GConfig->sdk_product, std::nullopt});
  if (!packet) return;
  const WindowServices& services = GetWindowServices();
  services.send_ipc(packet, true);
  services.send_ipc(packet, false);
}

void TinyMessageBox::OnClickFeedback(std::string_view element_id) {
  GetWindowServices().open_group_feedback(GetHWND(), group_.xv_group_link, true);
  window_events::ReportBoxClick(card_id_, source_card_id_, element_id);
}

uint32_t ShowTinyMessageBox(HWND parent, std::string_view card_id, std::string_view source_card_id,
                            std::wstring_view title, std::wstring_view content, const XVGroupCfg& group,
                            std::wstring_view confirm_text, std::wstring_view cancel_text) {
  TinyMessageBox box{std::string(card_id), std::string(source_card_id)};
  window_events::ReportBoxExposure(true, card_id, source_card_id);
  if (!box.Create(parent, BoxWindowName(), kBoxStyle, kBoxExStyle)) return kBoxClosedOtherwise;
  box.SetTexts(title, content, confirm_text, cancel_text);
  box.SetGroup(group);
  box.CenterWindow();
  NotifyBoxObserver(box, card_id);
  return box.ShowModal();
}
