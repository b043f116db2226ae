// A second process for the downloader's tests: downloads argv[1] to argv[2]
// with argv[3] connections and exits with the result, unless it is killed
// first (the test of a download that continues after a kill).
#include <filesystem>
#include <string>

#include "foundation/places/held_folder.h"
#include "foundation/text_encoding.h"
#include "kits/downloader/segmented_downloader.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 100;
  const std::filesystem::path target(argv[2]);
  HeldFolder folder;
  if (HoldFolderBelow(target.parent_path().native(), L"", FolderCreation::kExistingOnly, folder)) return 101;
  downloader::SegmentedDownloader kit;
  kit.SetThreadCount(std::stoi(argv[3]));
  return kit.Start(WideToUtf8(argv[1]), ViewOf(folder), target.filename().native(), nullptr, nullptr, nullptr).get();
}
