#include "report/upload/host_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>
#include <vector>

#include "report/utils/win_handle.h"

namespace Trovel {
namespace {

// Shared by the waiting worker and the lookup thread, which may outlive it.
struct PendingLookup {
  KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::optional<uint32_t> address;  // written before `done` is signalled
  std::string host;
  Ipv4Lookup lookup;
};

// The lookup threads that may still run, so the stop can let them end:
// one that the process's exit ends while it closes a handle can leave a
// lock of the system behind that the exit then waits for.
class LookupThreads {
 public:
  static LookupThreads& Instance() {
    // Never destroyed, like the transport that waits for them.
    static LookupThreads* const threads = new LookupThreads;
    return *threads;
  }

  void Add(HANDLE thread) {
    std::lock_guard lock(mutex_);
    DropEnded();
    threads_.emplace_back(thread);
  }

  bool WaitForAll(DWORD wait_ms) {
    std::lock_guard lock(mutex_);
    const ULONGLONG deadline = GetTickCount64() + wait_ms;
    for (const KernelHandle& thread : threads_) {
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
      if (WaitForSingleObject(thread.get(), left) != WAIT_OBJECT_0) return false;
    }
    threads_.clear();
    return true;
  }

 private:
  void DropEnded() {
    std::erase_if(threads_,
                  [](const KernelHandle& thread) { return WaitForSingleObject(thread.get(), 0) == WAIT_OBJECT_0; });
  }

  std::mutex mutex_;
  std::vector<KernelHandle> threads_;
};

DWORD WINAPI LookupThread(void* parameter) {
  const std::unique_ptr<std::shared_ptr<PendingLookup>> pending(
      static_cast<std::shared_ptr<PendingLookup>*>(parameter));
  PendingLookup& lookup = **pending;
  lookup.address = lookup.lookup(lookup.host);
  SetEvent(lookup.done.get());
  return 0;
}

// A dotted IPv4 address needs no lookup.
std::optional<uint32_t> NumericIpv4(const std::string& host) {
  IN_ADDR address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  return address.S_un.S_addr;
}

}  // namespace

std::optional<uint32_t> SystemIpv4Lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::optional<uint32_t> address;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr) {
      address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(found);
  return address;
}

std::optional<uint32_t> LookUpIpv4(const std::string& host, HANDLE cancel, const Ipv4Lookup& lookup) {
  if (const std::optional<uint32_t> numeric = NumericIpv4(host)) return numeric;
  auto pending = std::make_shared<PendingLookup>();
  if (!pending->done.valid()) return std::nullopt;
  pending->host = host;
  pending->lookup = lookup;
  // Winsock is the waiting worker's: a lookup that outlives the workers'
  // stop fails then, and its answer is not read.
  auto* parameter = new std::shared_ptr<PendingLookup>(pending);
  const HANDLE thread = CreateThread(nullptr, 0, LookupThread, parameter, 0, nullptr);
  if (!thread) {
    delete parameter;
    return std::nullopt;
  }
  LookupThreads::Instance().Add(thread);
  const HANDLE handles[2] = {pending->done.get(), cancel};
  if (WaitForMultipleObjects(cancel ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  return pending->address;
}

bool WaitForLookupThreads(DWORD wait_ms) { return LookupThreads::Instance().WaitForAll(wait_ms); }

}  // namespace Trovel
