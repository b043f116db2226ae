// An owned BSTR, the string type COM automation interfaces take and hand out
// (firewall rules, WMI queries). Users link oleaut32.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

class Bstr {
 public:
  explicit Bstr(std::wstring_view text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  Bstr() = default;
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return value_; }
  // For an interface that hands out a string: frees the current one first.
  BSTR* receive() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }

 private:
  BSTR value_ = nullptr;
};
