/*
 * Both lookups walk one toolhelp snapshot of processes through ForEachProcessNamed, comparing
 * names ordinally and ignoring case. GetProcessHandlesByName collects every match it can open,
 * while FindProcessIdByName stops at the first match.
 */
#include "foundation/process_lookup.h"

#include <tlhelp32.h>

#include <functional>
#include <string>

namespace {

bool SameName(const wchar_t* entry, std::wstring_view name) {
  // A length of -1 reads the entry's name up to its terminator, while `name` is measured by its
  // size, so it need not be terminated.
  return CompareStringOrdinal(entry, -1, name.data(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

// Calls `visit` for each process entry after the first (the idle process)
// whose file name matches, until it returns false.
void ForEachProcessNamed(std::wstring_view name, const std::function<bool(const PROCESSENTRY32W&)>& visit) {
  ScopedFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!Process32FirstW(snapshot.get(), &entry)) return;
  while (Process32NextW(snapshot.get(), &entry)) {
    if (SameName(entry.szExeFile, name) && !visit(entry)) return;
  }
}

}  // namespace

std::vector<ScopedKernelHandle> GetProcessHandlesByName(std::wstring_view exe_name) {
  std::vector<ScopedKernelHandle> handles;
  if (exe_name.empty()) return handles;
  ForEachProcessNamed(exe_name, [&](const PROCESSENTRY32W& entry) {
    // A match that cannot be opened with all access is left out without error.
    ScopedKernelHandle process(OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID));
    if (process) handles.push_back(std::move(process));
    return true;
  });
  return handles;
}

DWORD FindProcessIdByName(std::wstring_view exe_name) {
  DWORD id = 0;
  ForEachProcessNamed(exe_name, [&](const PROCESSENTRY32W& entry) {
    // Returning false ends the walk, so the first match in snapshot order wins.
    id = entry.th32ProcessID;
    return false;
  });
  return id;
}
