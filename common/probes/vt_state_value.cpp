#include "common/probes/vt_state_value.h"

#include <windows.h>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"

namespace param {

namespace {

constexpr wchar_t kVtState[] = L"VtState";

}  // namespace

bool WriteVtState(int state) {
  return RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetRegKey(ProductType::kMainProduct),
                       kVtState, state);
}

}  // namespace param
