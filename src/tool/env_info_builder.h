// The pieces of the environment record's builder that do not ask the
// machine, so tests can give them what a machine would.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

// Seconds since 1970-01-01 UTC of a FILETIME (100-ns ticks since 1601), read
// as UTC; 0 for a time before 1970.
uint64_t FileTimeToUnixSeconds(const FILETIME& time);
// The region as the record sends it: UTF-8, ASCII letters upper-cased.
std::string RegionText(const std::wstring& region);
// The record's "vt_state": on Windows 7 the driver probe (asked only for a
// processor with virtualisation support), else the system's state.
int EnvVtState(bool windows7, int cpu_support, const std::function<int()>& driver_probe,
               const std::function<int()>& system_state);
