// Small file helpers of the HTTP tests.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "tests/support/process_runner.h"

inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file) return;
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}
