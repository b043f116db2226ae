// Throughput of the segmented downloader on one file: downloads argv[1] to
// argv[2] with argv[3] connections (default: one per hardware thread, as the
// installer sets it) and prints the time and rate. With DOWNLOADER_BENCH_DIGEST
// set in the environment it also digests the file while it arrives, as the
// installer does, and the time includes the digest. Run by
// scripts/bench-downloader.sh next to curl's command-line tool.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/text_encoding.h"
#include "foundation/places/folder_entries.h"
#include "kits/downloader/segmented_downloader.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: downloader_bench <url> <target> [connections]\n");
    return 2;
  }
  int connections = argc > 3 ? std::stoi(argv[3]) : static_cast<int>(std::thread::hardware_concurrency());
  downloader::SegmentedDownloader kit;
  if (!kit.SetThreadCount(connections)) kit.SetThreadCount(1);
  const bool digest = GetEnvironmentVariableW(L"DOWNLOADER_BENCH_DIGEST", nullptr, 0) > 0;
  kit.SetDigestWhileDownloading(digest);

  const std::filesystem::path target = std::filesystem::absolute(argv[2]);
  HeldFolder folder;
  if (const DWORD error = HoldFolderBelow(target.parent_path().native(), L"", FolderCreation::kExistingOnly, folder)) {
    std::fprintf(stderr, "downloader: cannot hold the target's folder, error %lu\n", error);
    return 1;
  }
  int64_t size = 0;
  const auto started = std::chrono::steady_clock::now();
  const int result = kit.Start(WideToUtf8(argv[1]), ViewOf(folder), target.filename().native(), nullptr,
                               [&](int64_t total, int64_t) { size = total; }, nullptr)
                         .get();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (result != downloader::kDownloadOk) {
    std::printf("downloader: result %d\n", result);
    return 1;
  }
  std::printf("downloader: %lld bytes in %.3f s, %.1f MiB/s with %d connections%s\n",
              static_cast<long long>(size), seconds, size / seconds / (1 << 20), kit.GetThreadCount(),
              digest ? ", digested while it arrived" : "");
  return 0;
}
