// Times Md5File on one file and prints its digest and speed, for comparison
// with md5sum on the same file (scripts/bench-md5.sh).
//   md5_bench <file> [runs]
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/md5.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: md5_bench <file> [runs]\n");
    return 2;
  }
  const std::wstring path = argv[1];
  const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path, error);
  if (error) {
    std::fprintf(stderr, "cannot read the file size\n");
    return 2;
  }
  double best_seconds = 0;
  std::string digest;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    digest = Md5File(path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (run == 0 || took.count() < best_seconds) best_seconds = took.count();
  }
  std::printf("%s %llu bytes %.3f s %.1f MB/s\n", digest.c_str(), static_cast<unsigned long long>(bytes),
              best_seconds, static_cast<double>(bytes) / 1e6 / best_seconds);
  return digest == "null" ? 1 : 0;
}
