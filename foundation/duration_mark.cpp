#include "foundation/duration_mark.h"

#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/product_names.h"
#include "foundation/registry.h"

DurationMark::DurationMark(std::wstring_view name) : name_(name) {
  if (!name_.empty()) key_ = MultiInst::Instance().product_key() + L"\\" + product_names::kDurationSubKey;
}

int64_t DurationMark::GetTime() const {
  if (key_.empty()) return 0;
  return RegReadQword(HKEY_CURRENT_USER, RegView::k64, key_, name_, 0);
}
