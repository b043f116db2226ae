#include "foundation/named_mutex.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "foundation/logger.h"
#include "foundation/object_owner.h"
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

MutexOwnerReader& OwnerReader() {
  static auto* reader = new MutexOwnerReader;
  return *reader;
}

SidBytes ReadOwner(HANDLE mutex) {
  const MutexOwnerReader& reader = OwnerReader();
  return reader ? reader(mutex) : KernelObjectOwner(mutex);
}

enum class Presence { kMissing, kTrusted, kForeign };

// Whether a mutex of that name exists, and whose it is. One this process
// holds is its own. One that cannot be opened even to read its owner is of
// an account that keeps everyone else out: not the product's (whose objects
// let SYSTEM, administrators and the user in).
Presence FindMutex(const std::string& full_name) {
  {
    NamedMutexRegistry& registry = Registry();
    std::lock_guard guard(registry.lock);
    const auto held = registry.handles.find(full_name);
    if (held != registry.handles.end() && held->second) return Presence::kTrusted;
  }
  const std::wstring wide_name = Utf8ToWide(full_name);
  // Only test for existence and read the owner: ask for no more than a peer
  // is granted.
  ScopedKernelHandle existing(OpenMutexW(kSharedMutexAccess | READ_CONTROL, FALSE, wide_name.c_str()));
  if (!existing) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Presence::kMissing;
    existing.reset(OpenMutexW(READ_CONTROL, FALSE, wide_name.c_str()));
    if (!existing) return GetLastError() == ERROR_FILE_NOT_FOUND ? Presence::kMissing : Presence::kForeign;
  }
  return IsTrustedObjectOwner(ReadOwner(existing.get()), OwnObjectOwners()) ? Presence::kTrusted
                                                                                : Presence::kForeign;
}

}  // namespace

bool CheckOrCreateNamedMutex(std::string_view name, bool global) {
  const std::string full_name = FullName(name, global);
  const Presence presence = FindMutex(full_name);
  if (presence == Presence::kTrusted) return true;
  std::string created_name = full_name;
  if (presence == Presence::kForeign) {
    // Made by another account to stand in for a running installer: not the
    // product's. This run checks for another installer in its session's
    // own namespace instead, where other accounts cannot create objects.
    Log("mutex of another owner ignored, name: {}", full_name);
    if (!global) return false;
    created_name = FullName(name, false);
    const Presence local = FindMutex(created_name);
    if (local == Presence::kTrusted) return true;
    if (local == Presence::kForeign) {
      Log("mutex of another owner ignored, name: {}", created_name);
      return false;
    }
  }
  ScopedKernelHandle created(CreateMutexW(GetPermissiveSecurityAttributes(), TRUE, Utf8ToWide(created_name).c_str()));
  const bool already_existed = GetLastError() == ERROR_ALREADY_EXISTS;
  // Created meanwhile by someone else: trusted only as above.
  const bool running = already_existed && created && IsTrustedObjectOwner(ReadOwner(created.get()), OwnObjectOwners());
  if (already_existed && !running) Log("mutex of another owner ignored, name: {}", created_name);
  NamedMutexRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  if (!already_existed) registry.handles[full_name] = std::move(created);
  return running;
}

void SetMutexOwnerReaderForTesting(MutexOwnerReader reader) { OwnerReader() = std::move(reader); }

bool CloseNamedMutex(std::string_view name, bool global) {
  const std::string full_name = FullName(name, global);
  NamedMutexRegistry& registry = Registry();
  std::lock_guard guard(registry.lock);
  const auto entry = registry.handles.find(full_name);
  if (entry == registry.handles.end()) return false;
  registry.handles.erase(entry);  // closes the handle without releasing the mutex
  return true;
}
