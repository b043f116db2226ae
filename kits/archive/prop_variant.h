// Owner of a PROPVARIANT filled by the plug-in (its strings are BSTRs that
// PropVariantClear frees) and readers for the property types items carry.
#pragma once

#include <windows.h>

#include <propidl.h>

#include <optional>
#include <string>

namespace archive {

class ScopedPropVariant {
 public:
  ScopedPropVariant() { PropVariantInit(&value_); }
  ~ScopedPropVariant() { PropVariantClear(&value_); }
  ScopedPropVariant(const ScopedPropVariant&) = delete;
  ScopedPropVariant& operator=(const ScopedPropVariant&) = delete;

  PROPVARIANT* get() { return &value_; }
  const PROPVARIANT& operator*() const { return value_; }

  std::optional<std::wstring> text() const {
    if (value_.vt != VT_BSTR || !value_.bstrVal) return std::nullopt;
    return std::wstring(value_.bstrVal, SysStringLen(value_.bstrVal));
  }
  bool flag() const { return value_.vt == VT_BOOL && value_.boolVal != VARIANT_FALSE; }
  std::optional<FILETIME> time() const {
    if (value_.vt != VT_FILETIME) return std::nullopt;
    return value_.filetime;
  }

 private:
  PROPVARIANT value_;
};

}  // namespace archive
