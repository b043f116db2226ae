/*
 * Adapts downloader::SegmentedDownloader to the DownloadKit interface. Each override forwards
 * directly to one downloader that the kit owns. MakeSegmentedDownloadKit returns a new kit in a
 * shared pointer.
 */
#include "src/impl/download_kit.h"

#include "kits/downloader/segmented_downloader.h"

namespace {

class SegmentedDownloadKit : public DownloadKit {
 public:
  // Digesting is switched on in the constructor, before any Start, so each download this kit makes
  // computes its MD5 as the bytes arrive.
  SegmentedDownloadKit() { kit_.SetDigestWhileDownloading(true); }
  bool SetThreadCount(int count) override { return kit_.SetThreadCount(count); }
  std::shared_future<int> Start(const std::string& url, const FolderView& folder, const std::wstring& name,
                                ResultCallback on_result, ProgressCallback on_progress,
                                SpeedCallback on_speed) override {
    // The callbacks are moved into the downloader, which calls them. The returned future is the
    // downloader's own.
    return kit_.Start(url, folder, name, std::move(on_result), std::move(on_progress), std::move(on_speed));
  }
  void Stop() override { kit_.Stop(); }
  void Pause() override { kit_.Pause(); }
  void Resume() override { kit_.Resume(); }
  int32_t GetState() const override { return kit_.GetState(); }
  void Wait() const override { kit_.Wait(); }
  std::optional<downloader::FinishedDownload> TakeFinishedDownload() override { return kit_.TakeFinishedDownload(); }

 private:
  downloader::SegmentedDownloader kit_;
};

}  // namespace

std::shared_ptr<DownloadKit> MakeSegmentedDownloadKit() { return std::make_shared<SegmentedDownloadKit>(); }
