/*
 * Sets one bit per known source in a 64-bit registry value under the main product's key in the
 * machine root, 64-bit view. Mark reads the value, ORs in the bit and writes only when it changed,
 * so bits are never cleared.
 */
#include "foundation/local_tables/oem_source_counter.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "foundation/local_tables/local_table_names.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"

namespace {

// Built once on first use; std::less<> lets find take a string_view without building a
// std::string.
const std::map<std::string, int64_t, std::less<>>& SourceBits() {
  static const std::map<std::string, int64_t, std::less<>> bits = {
      {"kro", 1}, {"vbr", 2}, {"telk", 4}, {"rivuzu", 8}};
  return bits;
}

}  // namespace

void OemSourceCounter::Mark(std::string_view source) {
  if (done_) return;
  // Set before the lookup, so an unknown first source still uses up this counter's only mark.
  done_ = true;
  const auto bit = SourceBits().find(source);
  if (bit == SourceBits().end()) return;
  const std::wstring key = MultiInst::Instance().GetRegKey(ProductType::kMainProduct);
  // A missing value reads as 0. If the value is 2, "telk" makes it 6 and writes it; if it is
  // already 6, "telk" writes nothing.
  const int64_t old_bits = RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key, local_tables::kOemCounterValue, 0);
  const int64_t new_bits = old_bits | bit->second;
  if (new_bits != old_bits)
    RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key, local_tables::kOemCounterValue, new_bits);
}
