// The clock the diagnosis names its runs by.
#pragma once

#include <cstdint>

// 100-ns ticks of the system time since 1970-01-01 UTC.
int64_t SystemTimeTicks();
