#include "report/utils/cpu_brand.h"

#include <cpuid.h>

#include <cstring>

namespace ZRMacID {

std::string GetCpuBrand() {
  constexpr unsigned kFirstBrandLeaf = 0x80000002;
  constexpr unsigned kLastBrandLeaf = 0x80000004;
  // A processor without the brand leaves would answer with another leaf.
  if (__get_cpuid_max(0x80000000, nullptr) < kLastBrandLeaf) return {};
  char brand[48 + 1] = {};
  for (unsigned leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
    unsigned registers[4] = {};
    __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
    std::memcpy(brand + (leaf - kFirstBrandLeaf) * sizeof registers, registers, sizeof registers);
  }
  return std::string(brand);
}

}  // namespace ZRMacID
