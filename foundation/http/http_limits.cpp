#include "foundation/http/http_limits.h"

#include <atomic>

#include "foundation/http/http_constants.h"

namespace {

std::atomic<int> g_connect_ms{http_constants::kConnectTimeoutMs};
std::atomic<int> g_stall_ms{http_constants::kStallTimeoutMs};

}  // namespace

HttpWaitLimits DefaultHttpWaitLimits() { return {g_connect_ms.load(), g_stall_ms.load()}; }

void SetDefaultHttpWaitLimits(const HttpWaitLimits& limits) {
  if (limits.connect_ms > 0) g_connect_ms = limits.connect_ms;
  if (limits.stall_ms > 0) g_stall_ms = limits.stall_ms;
}
