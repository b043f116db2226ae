#include "foundation/named_mutex.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "foundation/scoped_handle.h"
#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"

namespace {

constexpr char kGlobalNamespace[] = "Global\\";

// The mutexes this process created, by full name. Never destroyed: a handle
// still held at exit is closed by the system with the process, and callers
// during static destruction still find the registry.
struct NamedMutexRegistry {
  std::mutex lock;
  std::map<std::string, ScopedKernelHandle> handles;
};

NamedMutexRegistry& Registry() {
  static auto* registry = new NamedMutexRegistry;
  return *registry;
}

std::string FullName(std::string_view name, bool global) {
  return fmt::format("{}{}", global ? kGlobalNamespace : "", name);
}

}  // namespace

bool CheckOrCreateNamedMutex(std::string_view name, bool global) {
  const std::string full_name = FullName(name, global);
  const std::wstring wide_name = Utf8ToWide(full_name);
  // Only test for existence: ask for no more than a peer is granted.
  ScopedKernelHandle existing(OpenMutexW(kSharedMutexAccess, FALSE, wide_name.c_str()));
  if (existing) return true;
  // Access denied and other failures: something of that name is there.
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return true;

  ScopedKernelHandle created(CreateMutexW(GetPermissiveSecurityAttributes(), TRUE, wide_name.c_str()));
  const bool already_existed = GetLastError() == ERROR_ALREADY_EXISTS;
  NamedMutexRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  registry.handles[full_name] = std::move(created);
  return already_existed;
}

bool CloseNamedMutex(std::string_view name, bool global) {
  const std::string full_name = FullName(name, global);
  NamedMutexRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  const auto entry = registry.handles.find(full_name);
  if (entry == registry.handles.end()) return false;
  registry.handles.erase(entry);  // closes the handle without releasing the mutex
  return true;
}
