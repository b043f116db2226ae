// One text property of the first object a WMI query in "ROOT\CIMV2" finds,
// for the processor and mainboard lines of the system description.
#pragma once

#include <optional>
#include <string>

// No value when the calling thread cannot enter a single-threaded apartment,
// any WMI step fails, nothing is found or the property is not a string.
std::optional<std::wstring> WmiQuery(const std::wstring& query, const std::wstring& property);
