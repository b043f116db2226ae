// Times one CurlDownload of a URL into a file and prints the throughput:
//   download_bench <url> <file>
// scripts/bench-download.sh runs it beside curl's command-line tool.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/http/curl_http.h"
#include "foundation/text_encoding.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_bench <url> <file>\n");
    return 2;
  }
  const std::string url = WideToUtf8(argv[1]);
  const auto start = std::chrono::steady_clock::now();
  const HttpResponse response = CurlDownload(url, argv[2]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (response.Failed()) {
    std::fprintf(stderr, "download failed: http %d, error %d\n", response.http_code, response.error_code);
    return 1;
  }
  std::error_code error;
  const auto bytes = std::filesystem::file_size(argv[2], error);
  std::printf("CurlDownload: %llu bytes in %.2f s = %.1f MiB/s\n", static_cast<unsigned long long>(bytes), seconds,
              bytes / seconds / (1024.0 * 1024.0));
  return 0;
}
