#include "ipc/transport/sync.h"

#include <climits>
#include <string>

#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"
#include "ipc/transport/transport_output.h"

namespace ipc {

SECURITY_ATTRIBUTES* get_security_attributes() { return GetPermissiveSecurityAttributes(); }

namespace sync {

// Both objects are created or opened asking only for what a peer needs, so
// an object whose security grants this account less than all rights (made
// by a program with other security) still opens.

bool mutex::open(std::string_view name) {
  close();
  const std::wstring wide = Utf8ToWide(name);
  handle_.reset(CreateMutexExW(get_security_attributes(), wide.c_str(), 0, kSharedMutexAccess));
  if (!handle_) {
    fail_line("fail CreateMutex[%lu]: %.*s\n", GetLastError(), static_cast<int>(name.size()), name.data());
    return false;
  }
  return true;
}

bool mutex::lock() {
  for (;;) {
    const DWORD result = WaitForSingleObject(handle_.get(), INFINITE);
    switch (result) {
      case WAIT_OBJECT_0:
        return true;
      case WAIT_ABANDONED:
        notice_line("fail WaitForSingleObject[%lu]: WAIT_ABANDONED, try again.\n", GetLastError());
        if (!unlock()) return false;
        continue;
      case WAIT_TIMEOUT:
        return false;
      default:
        fail_line("fail WaitForSingleObject[%lu]: 0x%08X\n", GetLastError(), static_cast<unsigned>(result));
        return false;
    }
  }
}

namespace {

// The mutex's state as the system's native query gives it.
struct mutant_basic_information {
  LONG current_count;  // 1 when free, 0 or less while held
  BOOLEAN owned_by_caller;
  BOOLEAN abandoned;
};
using query_mutant_function = LONG(NTAPI*)(HANDLE, int information_class, void* information, ULONG length,
                                           ULONG* returned);
constexpr int kMutantBasicInformation = 0;

query_mutant_function query_mutant() {
  static const auto function = reinterpret_cast<query_mutant_function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryMutant")));
  return function;
}

}  // namespace

bool mutex::is_free() const {
  const query_mutant_function query = query_mutant();
  mutant_basic_information information{};
  // The access every handle is opened with includes the right to query.
  return query && query(handle_.get(), kMutantBasicInformation, &information, sizeof information, nullptr) >= 0 &&
         information.current_count == 1;
}

bool mutex::unlock() {
  if (!ReleaseMutex(handle_.get())) {
    fail_line("fail ReleaseMutex[%lu]\n", GetLastError());
    return false;
  }
  return true;
}

bool semaphore::open(std::string_view name) {
  close();
  const std::wstring wide = Utf8ToWide(name);
  handle_.reset(CreateSemaphoreExW(get_security_attributes(), 0, LONG_MAX, wide.c_str(), 0, kSharedSemaphoreAccess));
  if (!handle_) {
    fail_line("fail CreateSemaphore[%lu]: %.*s\n", GetLastError(), static_cast<int>(name.size()), name.data());
    return false;
  }
  return true;
}

bool semaphore::post(std::uint32_t count) {
  if (!ReleaseSemaphore(handle_.get(), static_cast<LONG>(count), nullptr)) {
    fail_line("fail ReleaseSemaphore[%lu]\n", GetLastError());
    return false;
  }
  return true;
}

}  // namespace sync
}  // namespace ipc
