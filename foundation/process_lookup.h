// Finding running programs by executable file name (case-insensitive), for
// example whether the store runs or which app hosts to measure.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "foundation/scoped_handle.h"

// Every such process that could be opened with all access; empty for an
// empty name or when no snapshot can be taken.
std::vector<ScopedKernelHandle> GetProcessHandlesByName(std::wstring_view exe_name);

// The id of the first such process, 0 when none runs.
DWORD FindProcessIdByName(std::wstring_view exe_name);
