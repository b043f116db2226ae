// The machine-wide virtualisation state that the reports read: REG_QWORD
// "VtState" under the product key in HKEY_LOCAL_MACHINE (1 enabled,
// 0 disabled, -1 unknown).
#pragma once

namespace param {

// Writes the state, widened with its sign; true when written.
bool WriteVtState(int state);

}  // namespace param
