// System toast notifications of the installer: one notification with two
// lines of text, shown without waiting for the user.
#pragma once

#include <string>

// Initialises the toast library once per process; when it cannot be
// initialised or the toast cannot be shown, writes a log line and returns.
void ShowToast(const std::wstring& first_line, const std::wstring& second_line);
