#include "vt_state_value.h"

#include <windows.h>

#include "multi_inst.h"
#include "registry.h"

namespace param {

namespace {

constexpr ProductType kProductKeyType = 0;
constexpr wchar_t kVtState[] = L"VtState";

}  // namespace

bool WriteVtState(int state) {
  return RegWriteQword(HKEY_LOCAL_MACHINE, MultiInst::Instance().GetRegKey(kProductKeyType), kVtState, state);
}

}  // namespace param
