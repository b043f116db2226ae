// One-time marks of the current user: a non-zero REG_QWORD by name under the
// product key's "Mark" sub-key in HKEY_CURRENT_USER, such as
// "pckro.sdk.desktop_link.mark" once the desktop link has been made.
#pragma once

#include <string>
#include <string_view>

class RegistryMark {
 public:
  explicit RegistryMark(std::wstring_view name);

  bool IsMarked() const;
  bool SetMark() const;

 private:
  std::wstring name_;
  std::wstring key_;
};
