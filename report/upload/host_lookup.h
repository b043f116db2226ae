// The collection host's address for one upload. The system's host-name
// lookup has no bound of its own and cannot be cancelled, so it runs on a
// thread of its own while the upload worker waits for its answer or for the
// transport's stop; the worker is then free, and the stop gives a lookup
// still under way a moment to end before the process may exit. A dotted
// IPv4 address is taken as it is.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Trovel {

// The first IPv4 address of a host in network order, or nothing.
using Ipv4Lookup = std::function<std::optional<uint32_t>(const std::string& host)>;

// The system's lookup (getaddrinfo). A failed lookup gives nothing:
// connecting to 0.0.0.0 instead would reach this machine on some systems.
std::optional<uint32_t> SystemIpv4Lookup(const std::string& host);

// The address of a dotted IPv4 `host`; else runs `lookup` on a thread of
// its own and waits for its answer; nothing once `cancel` (a manual-reset
// event, may be null) is signalled first, or when no thread can be started.
std::optional<uint32_t> LookUpIpv4(const std::string& host, HANDLE cancel,
                                   const Ipv4Lookup& lookup = SystemIpv4Lookup);

// Waits up to `wait_ms` for every lookup thread started so far to end;
// true when none runs.
bool WaitForLookupThreads(DWORD wait_ms);

}  // namespace Trovel
