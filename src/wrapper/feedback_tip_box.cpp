#include "src/wrapper/feedback_tip_box.h"

#include "resources/resource_ids.h"
#include "src/events/card_ids.h"
#include "src/events/window_events.h"
#include "src/wrapper/box_observer.h"
#include "src/wrapper/tiny_message_box.h"
#include "src/wrapper/window_services.h"

namespace {

// As the message box's: shown by its modal loop once placed.
constexpr DWORD kBoxStyle = 0x86C80000;
constexpr DWORD kBoxExStyle = 0x00000100;

const char* Setup(bool selected) { return selected ? "enable" : "disable"; }

}  // namespace

FeedbackTipBox::FeedbackTipBox(std::string source_card_id)
    : card_id_(cards::kFeedbackTip), source_card_id_(std::move(source_card_id)) {}

FeedbackTipBox::~FeedbackTipBox() { window_events::ReportBoxExposure(false, card_id_, source_card_id_); }

std::vector<DuiLib::RequiredControl> FeedbackTipBox::GetRequiredControls() const {
  using DuiLib::Require;
  return {Require<DuiLib::Button>(L"close_btn"), Require<DuiLib::Button>(L"joinxv_btn"),
          Require<DuiLib::Button>(L"forum_btn"), Require<DuiLib::Option>(L"diagnosis_option"),
          Require<DuiLib::Label>(L"content_label")};
}

void FeedbackTipBox::InitWindow() {
  SetIcon(IDI_PRODUCT_ICON);
  close_btn_ = FindControl<DuiLib::Button>(L"close_btn");
  joinxv_btn_ = FindControl<DuiLib::Button>(L"joinxv_btn");
  forum_btn_ = FindControl<DuiLib::Button>(L"forum_btn");
  diagnosis_option_ = FindControl<DuiLib::Option>(L"diagnosis_option");
  content_label_ = FindControl<DuiLib::Label>(L"content_label");
}

void FeedbackTipBox::Notify(DuiLib::Notification& msg) {
  if (msg.type == DuiLib::kNotifyClick) {
    if (msg.sender == close_btn_) {
      Close(kBoxClose);
      window_events::ReportBoxClick(card_id_, source_card_id_, "close_btn");
    } else if (msg.sender == joinxv_btn_) {
      OnClickJoinXV();
    } else if (msg.sender == forum_btn_) {
      OnClickForum();
    }
  }
  WindowImplBase::Notify(msg);
}

void FeedbackTipBox::OnClickJoinXV() {
  Close(kBoxConfirm);
  const bool copy = CopyDiagnosis();
  GetWindowServices().open_group_feedback(GetHWND(), group_.xv_group_link, copy);
  window_events::ReportBoxClick(card_id_, source_card_id_, "joinxv_btn", {{"setup", Setup(copy)}});
}

void FeedbackTipBox::OnClickForum() {
  Close(kBoxCancel);
  const bool copy = CopyDiagnosis();
  GetWindowServices().open_forum_feedback(GetHWND(), copy);
  window_events::ReportBoxClick(card_id_, source_card_id_, "forum_btn", {{"setup", Setup(copy)}});
}

uint32_t ShowFeedbackTipBox(HWND parent, std::string_view source_card_id, const XVGroupCfg& group) {
  FeedbackTipBox box{std::string(source_card_id)};
  window_events::ReportBoxExposure(true, cards::kFeedbackTip, source_card_id);
  if (!box.Create(parent, BoxWindowName(), kBoxStyle, kBoxExStyle)) return kBoxClosedOtherwise;
  box.SetGroup(group);
  box.CenterWindow();
  NotifyBoxObserver(box, cards::kFeedbackTip);
  return box.ShowModal();
}
