// The installer's small modal message box. Until the installer's own skinned
// windows exist it is the system message box with the same title, content
// and confirm button.
#pragma once

#include <windows.h>

#include <string>

// The support group the box offers (number and join link).
struct XVGroupCfg {
  std::string group_number;
  std::string join_link;
};

// Runs the box on the calling thread; 1 when confirmed, 8 when closed.
int32_t ShowTinyMessageBox(HWND parent, const std::string& card_id, const std::string& source_card_id,
                           const std::wstring& title, const std::wstring& content, const XVGroupCfg& group,
                           const std::wstring& confirm_text, const std::wstring& cancel_text);
