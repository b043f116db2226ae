// System toast notifications of the installer: one notification with two
// lines of text, shown without waiting for the user.
#pragma once

#include <string>

class ToastCenter;

// Sets up the notification platform once per process and shows the toast;
// when the platform cannot be set up or the toast cannot be shown, writes a
// log line and returns. The calling thread enters COM's multi-threaded
// apartment for the call unless it is in an apartment already.
void ShowToast(const std::wstring& first_line, const std::wstring& second_line);
// The same on a given platform.
void ShowToast(ToastCenter& center, const std::wstring& first_line, const std::wstring& second_line);
