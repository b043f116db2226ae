// The installer's one modal message box: a title, a content text, up to two
// buttons, a close button and a link to the support group. Each showing is a
// card of the analytics vocabulary, named with the card it was opened from;
// it reports its exposure and every click under those names. Confirming a
// box after which the install does not go on tells the SDK host that the
// install is cancelled.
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

// Close codes of the installer's boxes.
enum BoxCloseCode : uint32_t {
  kBoxClosedOtherwise = 0,
  kBoxConfirm = 1,
  kBoxCancel = 2,
  kBoxClose = 8,
};

class TinyMessageBox : public DuiLib::WindowImplBase {
 public:
  TinyMessageBox(std::string card_id, std::string source_card_id);
  // Reports the end of the card's exposure.
  ~TinyMessageBox() override;

  // Texts as given; an empty button text hides that button, and a lone
  // confirm button takes the cancel button's place.
  void SetTexts(std::wstring_view title, std::wstring_view content, std::wstring_view confirm_text,
                std::wstring_view cancel_text);
  void SetGroup(const XVGroupCfg& group) { group_ = group; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"pellora_install_messagebox"; }
  std::wstring GetSkinFile() override { return L"pellor_install_messagebox.xml"; }
  std::vector<DuiLib::RequiredControl> GetRequiredControls() const override;
  void InitWindow() override;
  void Notify(DuiLib::Notification& msg) override;

 private:
  void OnClickConfirm();
  void OnClickFeedback(std::string_view element_id);

  DuiLib::Button* close_btn_ = nullptr;
  DuiLib::Button* confirm_btn_ = nullptr;
  DuiLib::Button* cancel_btn_ = nullptr;
  DuiLib::Label* title_label_ = nullptr;
  DuiLib::Label* content_label_ = nullptr;
  DuiLib::Button* feedback_icon_ = nullptr;
  DuiLib::Button* feedback_label_ = nullptr;
  std::string card_id_;
  std::string source_card_id_;
  XVGroupCfg group_;
};

// Runs the box owned by `parent` (none before any window) on the calling
// thread and returns its close code when it has closed.
uint32_t ShowTinyMessageBox(HWND parent, std::string_view card_id, std::string_view source_card_id,
                            std::wstring_view title, std::wstring_view content, const XVGroupCfg& group,
                            std::wstring_view confirm_text, std::wstring_view cancel_text);

// The name every box window carries: the configured display name, else "MorvaleKro".
std::wstring BoxWindowName();
