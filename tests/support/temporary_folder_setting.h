// The user's temporary folder (TMP and TEMP) set to a folder of the test's
// own while the object lives, and put back afterwards.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

class TemporaryFolderSetting {
 public:
  explicit TemporaryFolderSetting(const std::wstring& folder) {
    GetEnvironmentVariableW(L"TMP", saved_tmp_, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", saved_temp_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
  }
  ~TemporaryFolderSetting() {
    SetEnvironmentVariableW(L"TMP", saved_tmp_);
    SetEnvironmentVariableW(L"TEMP", saved_temp_);
  }
  TemporaryFolderSetting(const TemporaryFolderSetting&) = delete;
  TemporaryFolderSetting& operator=(const TemporaryFolderSetting&) = delete;

 private:
  wchar_t saved_tmp_[MAX_PATH] = {}, saved_temp_[MAX_PATH] = {};
};

}  // namespace test_support
