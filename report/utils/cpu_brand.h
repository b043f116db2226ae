// The processor brand text of the machine fingerprint, from CPUID.
#pragma once

#include <string>

namespace ZRMacID {

// The 48-byte brand of CPUID leaves 0x80000002..0x80000004 up to its first
// zero byte, leading spaces kept; empty when the processor has none.
std::string GetCpuBrand();

}  // namespace ZRMacID
