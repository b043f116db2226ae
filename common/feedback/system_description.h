// The labelled description of the machine that the diagnosis log carries for
// the support staff (labels in Chinese): Windows, processor, mainboard,
// memory, graphics, OpenGL, the store's version and folder, and the
// product's performance setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/os_info.h"

using SystemDescription = std::vector<std::pair<std::wstring, std::wstring>>;

// Always the nine pairs, in order; a value that cannot be read is empty.
SystemDescription GetSystemDescription();

// "Microsoft Windows 10 64位 22H2": the name of the NT version (10 below
// build 22000, else 11; 6.3 8.1, 6.2 8, 6.1 7), the width of an x64 or x86
// machine, a blank and the display version (empty when unknown).
std::wstring OsVersionName(const NtVersion& version, int native_architecture, std::wstring_view display_version);
// OsVersionName of this machine, with the registry's "DisplayVersion" or,
// when that is empty, "ReleaseId".
std::wstring GetOsVersionName();

// "<available>GB（可用）/ <total>GB（总内存）", available rounded down and
// total rounded up to whole GiB; empty when the total is 0.
std::wstring MemoryText(uint64_t available_bytes, uint64_t total_bytes);

// The text of a "PerformanceMode" value: 0 高, 1 中, 2 低, 3 自定义; empty
// for any other value or none.
std::wstring PerformanceModeName(std::optional<int64_t> mode);
// Of the REG_QWORD "PerformanceMode" under the product's "Settings\Common"
// key in the user root; another value type counts as none.
std::wstring GetPerformanceMode();
