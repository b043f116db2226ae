/*
 * Reads and sets one named per-user mark as a REG_QWORD under the main product's registry key plus
 * the mark sub-key, in the 64-bit view of HKEY_CURRENT_USER; a missing value reads as unmarked.
 */
#include "foundation/registry_mark.h"

#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/product_names.h"
#include "foundation/registry.h"

namespace {


}  // namespace

RegistryMark::RegistryMark(std::wstring_view name)
    : name_(name),
      key_(MultiInst::Instance().GetRegKey(ProductType::kMainProduct) + L"\\" + product_names::kMarkSubKey) {}

bool RegistryMark::IsMarked() const { return RegReadQword(HKEY_CURRENT_USER, RegView::k64, key_, name_, 0) != 0; }

bool RegistryMark::SetMark() const { return RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key_, name_, 1); }
