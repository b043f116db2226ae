// Times one extraction through the archive layer, for scripts/bench-extract.sh
// to set beside the native tool. The plug-in is the copy embedded in this
// program, written out and loaded the way the installer loads it.
//   extract_bench <archive> <target folder>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "foundation/text_encoding.h"
#include "kits/archive/carried_plugin.h"
#include "kits/archive/extract.h"
#include "kits/archive/plugin.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_bench <archive> <target folder>\n");
    return 2;
  }
  const std::span<const std::byte> embedded = archive::CarriedPlugin();
  std::error_code error;
  const std::filesystem::path plugin_path =
      std::filesystem::temp_directory_path(error) / (L"extract-bench-" + std::to_wstring(GetCurrentProcessId()) + L".dll");
  std::ofstream(plugin_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(embedded.data()), static_cast<std::streamsize>(embedded.size()));

  int exit_code = 1;
  {
    archive::Plugin plugin;
    archive::ArchiveResult result = plugin.LoadVerified(plugin_path, embedded);
    if (result.ok()) {
      const auto start = std::chrono::steady_clock::now();
      uint64_t total = 0;
      result = archive::Extract(plugin, argv[1], argv[2], [&total](uint64_t, uint64_t all) {
        total = all;
        return true;
      });
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (result.ok()) {
        std::printf("layer: %llu bytes in %.2f s (%.0f MB/s)\n", static_cast<unsigned long long>(total), elapsed,
                    total / elapsed / 1e6);
        exit_code = 0;
      }
    }
    if (!result.ok()) std::fprintf(stderr, "failed (0x%08lX): %s\n", result.code, result.message.c_str());
  }
  std::filesystem::remove(plugin_path, error);
  return exit_code;
}
