// Processor and memory use of single processes, for the process lines of the
// diagnosis log.
#pragma once

#include <windows.h>

#include <cstdint>

// The process's share of the whole machine's processor time in whole per
// cent, or -1. A process measured for the first time is sampled up to three
// times 250 ms apart (its first sample only seeds the measurement); its
// sampler is kept for the rest of the run. Callers wait for each other.
// Process id 0 gives -1 at once.
int GetProcessCpuUsage(DWORD process_id);

// Committed private memory of the process in KiB: private regions and
// image-mapped regions that are exactly read-write or write-copy. 0 when the
// process cannot be queried.
uint64_t GetProcessPrivateMemoryKB(HANDLE process);
