// The feedback box the main window opens from its feedback icon and label:
// join the support group or go to the support forum, optionally with a
// diagnosis whose note goes to the clipboard. It is the analytics card
// "install_feedback_tip_card".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kits/ui/button.h"
#include "kits/ui/label.h"
#include "kits/ui/window_impl_base.h"
#include "common/data/support_group.h"

class FeedbackTipBox : public DuiLib::WindowImplBase {
 public:
  explicit FeedbackTipBox(std::string source_card_id);
  // Reports the end of the card's exposure.
  ~FeedbackTipBox() override;

  void SetGroup(const XVGroupCfg& group) { group_ = group; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"pellora_install_feedback_box"; }
  std::wstring GetSkinFile() override { return L"pellor_install_feedback_box.xml"; }
  std::vector<DuiLib::RequiredControl> GetRequiredControls() const override;
  void InitWindow() override;
  void Notify(DuiLib::Notification& msg) override;

 private:
  void OnClickJoinXV();
  void OnClickForum();
  bool CopyDiagnosis() const { return diagnosis_option_->IsSelected(); }

  DuiLib::Button* close_btn_ = nullptr;
  DuiLib::Button* joinxv_btn_ = nullptr;
  DuiLib::Button* forum_btn_ = nullptr;
  DuiLib::Option* diagnosis_option_ = nullptr;
  DuiLib::Label* content_label_ = nullptr;
  XVGroupCfg group_;
  std::string card_id_;
  std::string source_card_id_;
};

// Runs the box owned by `parent`; the close code (1 join, 2 forum, 8 close,
// 0 otherwise) when it has closed.
uint32_t ShowFeedbackTipBox(HWND parent, std::string_view source_card_id, const XVGroupCfg& group);
