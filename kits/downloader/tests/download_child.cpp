// A second process for the downloader's tests: downloads argv[1] to argv[2]
// with argv[3] connections and exits with the result, unless it is killed
// first (the test of a download that continues after a kill).
#include <string>

#include "foundation/text_encoding.h"
#include "kits/downloader/segmented_downloader.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 100;
  downloader::SegmentedDownloader kit;
  kit.SetThreadCount(std::stoi(argv[3]));
  return kit.Start(WideToUtf8(argv[1]), WideToUtf8(argv[2]), nullptr, nullptr, nullptr).get();
}
