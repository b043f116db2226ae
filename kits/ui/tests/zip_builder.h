// Writes small zip archives in memory for the tests: members stored or
// deflated, folder entries, and the fields a test wants to spoil.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui_test {

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = false;
  uint16_t flags = 0;  // general-purpose bits (1: encrypted)
};

std::vector<uint8_t> BuildZip(const std::vector<ZipMember>& members);

}  // namespace ui_test
