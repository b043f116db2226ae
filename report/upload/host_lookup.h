// The collection host's address for one upload. The system's host-name
// lookup has no bound of its own and cannot be cancelled, so it runs on a
// thread of its own while the upload worker waits for its answer or for the
// transport's stop; a lookup still under way at the stop is left to end on
// its own, and the worker is free.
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

// Runs `lookup` on a thread of its own and waits for its answer; nothing
// once `cancel` (a manual-reset event, may be null) is signalled first, or
// when no thread can be started.
std::optional<uint32_t> LookUpIpv4(const std::string& host, HANDLE cancel,
                                   const Ipv4Lookup& lookup = SystemIpv4Lookup);

}  // namespace Trovel
