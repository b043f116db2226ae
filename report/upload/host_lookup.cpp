#include "report/upload/host_lookup.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <system_error>
#include <thread>

#include "report/utils/win_handle.h"

namespace Trovel {
namespace {

// Shared by the waiting worker and the lookup thread, which may outlive it.
struct PendingLookup {
  KernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::optional<uint32_t> address;  // written before `done` is signalled
};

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
  auto pending = std::make_shared<PendingLookup>();
  if (!pending->done.valid()) return std::nullopt;
  try {
    // Winsock is the waiting worker's: a lookup that outlives the workers'
    // stop fails then, and its answer is not read.
    std::thread([pending, host, lookup] {
      pending->address = lookup(host);
      SetEvent(pending->done.get());
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  const HANDLE handles[2] = {pending->done.get(), cancel};
  if (WaitForMultipleObjects(cancel ? 2 : 1, handles, FALSE, INFINITE) != WAIT_OBJECT_0) return std::nullopt;
  return pending->address;
}

}  // namespace Trovel
