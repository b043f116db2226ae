#include "src/wrapper/tiny_message_box.h"

int32_t ShowTinyMessageBox(HWND parent, const std::string& card_id, const std::string& source_card_id,
                           const std::wstring& title, const std::wstring& content, const XVGroupCfg& group,
                           const std::wstring& confirm_text, const std::wstring& cancel_text) {
  const int answer = MessageBoxW(parent, content.c_str(), title.c_str(), MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
  return answer == IDOK ? 1 : 8;
}
