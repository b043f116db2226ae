#include "kits/downloader/segmented_downloader.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "foundation/md5.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/thread_start.h"
#include "kits/downloader/download_constants.h"
#include "kits/downloader/resume_index.h"
#include "kits/downloader/tests/local_file_server.h"
#include "tests/services/test_services.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace downloader {
namespace {

using namespace std::chrono_literals;
using downloader_test::FileServerOptions;
using downloader_test::LocalFileServer;
using downloader_test::ServedRequest;

constexpr int64_t kMiB = 1 << 20;

// Everything a download told its caller.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<int64_t> speeds;
  std::optional<int> result;
  bool late_callback = false;  // a progress or speed call after the result
  std::function<void(int64_t)> speed_hook;  // runs on the speed thread

  SegmentedDownloader::ResultCallback OnResult() {
    return [this](int value) {
      // Slow on purpose: a future that got ready before this returned would show.
      std::this_thread::sleep_for(100ms);
      std::lock_guard lock(mutex);
      result = value;
      changed.notify_all();
    };
  }
  SegmentedDownloader::ProgressCallback OnProgress() {
    return [this](int64_t total, int64_t downloaded) {
      std::lock_guard lock(mutex);
      late_callback |= result.has_value();
      progress.emplace_back(total, downloaded);
      changed.notify_all();
    };
  }
  SegmentedDownloader::SpeedCallback OnSpeed() {
    return [this](int64_t bytes) {
      {
        std::lock_guard lock(mutex);
        late_callback |= result.has_value();
        speeds.push_back(bytes);
        changed.notify_all();
      }
      if (speed_hook) speed_hook(bytes);
    };
  }
  template <typename Predicate>
  bool WaitUntil(Predicate done, std::chrono::seconds timeout = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
  }
  int64_t Downloaded() {
    std::lock_guard lock(mutex);
    return progress.empty() ? 0 : progress.back().second;
  }
  size_t SpeedCount() {
    std::lock_guard lock(mutex);
    return speeds.size();
  }
};

// Calls `react` on the speed thread once per run of `zeros` zero reports,
// the way the installer's stall recovery watches a download.
std::function<void(int64_t)> OnZeroSpeedRun(int zeros, std::function<void()> react) {
  return [zeros, react, run = 0](int64_t bytes) mutable {
    run = bytes == 0 ? run + 1 : 0;
    if (run == zeros) react();
  };
}

std::pair<int64_t, int64_t> FullProgress(const std::string& content) {
  const auto size = static_cast<int64_t>(content.size());
  return {size, size};
}

std::string TestBytes(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// No range request (beyond a one-byte probe) asks again for bytes the index
// had counted as written.
void ExpectNothingFetchedTwice(const ResumeIndex& index, const std::vector<ServedRequest>& requests) {
  for (const ServedRequest& request : requests) {
    EXPECT_NE(request.status, 200) << "the whole file was fetched again";
    if (request.status != 206 || request.last <= request.first) continue;
    for (const SliceRecord& slice : index.slices) {
      const int64_t done_end = static_cast<int64_t>(slice.begin + slice.done);
      if (slice.done > 0 && request.first < done_end && request.last >= static_cast<int64_t>(slice.begin)) {
        ADD_FAILURE() << "bytes " << request.first << "-" << request.last << " fetched again; slice from "
                      << slice.begin << " had " << slice.done;
      }
    }
  }
}

// 0 when `path` could be opened for writing (with every sharing a writer can
// offer), else the error.
DWORD WriterOpenError(const std::filesystem::path& path) {
  ScopedFileHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  return writer ? 0 : GetLastError();
}

std::string Md5Of(const std::string& bytes) { return Md5String(bytes.data(), static_cast<uint32_t>(bytes.size())); }

std::wstring FinalPath(HANDLE file) {
  wchar_t final_path[MAX_PATH];
  const DWORD length = GetFinalPathNameByHandleW(file, final_path, MAX_PATH, FILE_NAME_NORMALIZED);
  std::wstring named(final_path, length < MAX_PATH ? length : 0);
  if (named.starts_with(L"\\\\?\\")) named.erase(0, 4);
  return named;
}

bool SamePath(const std::wstring& a, const std::filesystem::path& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The finished download handed over: its digest, the file it refers to (still
// under its partial name: the target is not there before the caller compared
// the digest) and what it reads; placed, it has the target's name and its
// index is gone. It keeps writers out while open.
void ExpectHandedOver(SegmentedDownloader& kit, const std::filesystem::path& target, const std::string& content) {
  std::optional<FinishedDownload> finished = kit.TakeFinishedDownload();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->md5, Md5Of(content));
  EXPECT_TRUE(SamePath(finished->target.native(), target)) << WideToUtf8(finished->target.native());
  ASSERT_TRUE(finished->file);
  const std::filesystem::path partial = target.wstring() + std::wstring(kPartialSuffix);
  EXPECT_FALSE(std::filesystem::exists(target)) << "not in place before its digest is compared";
  EXPECT_TRUE(SamePath(FinalPath(finished->file.get()), partial)) << WideToUtf8(FinalPath(finished->file.get()));
  std::string read(content.size() + 1, '\0');
  DWORD got = 0;
  SetFilePointerEx(finished->file.get(), {}, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(finished->file.get(), read.data(), static_cast<DWORD>(read.size()), &got, nullptr));
  read.resize(got);
  EXPECT_TRUE(read == content) << "read through the handed handle";
  EXPECT_EQ(WriterOpenError(partial), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(kit.TakeFinishedDownload()) << "handed over once";

  ASSERT_TRUE(PlaceFinishedDownload(*finished)) << GetLastError();
  EXPECT_TRUE(SamePath(FinalPath(finished->file.get()), target)) << WideToUtf8(FinalPath(finished->file.get()));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_FALSE(std::filesystem::exists(partial.wstring() + std::wstring(kIndexSuffix)));
  EXPECT_EQ(WriterOpenError(target), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  finished.reset();
  EXPECT_EQ(WriterOpenError(target), 0u) << "let go with its handle";
}

class DownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HoldFolderBelow(out_.native(), L"", FolderCreation::kExistingOnly, out_held_), 0u);
  }
  void TearDown() override {
    server_.reset();
    out_held_.Release();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    std::filesystem::remove_all(out_, ignored);
  }

  std::string AddFile(const std::string& name, size_t size) {
    std::string bytes = TestBytes(size, size);
    WriteBytes(root_ / name, bytes);
    return bytes;
  }
  void Serve(const FileServerOptions& options = {}) {
    server_ = std::make_unique<LocalFileServer>(root_, options);
    ASSERT_TRUE(server_->listening());
  }
  std::string Url(const std::string& name = "a.7z") const { return server_->Url(name); }
  std::filesystem::path Target(const std::wstring& name = L"a.7z") const { return out_ / name; }
  std::filesystem::path Partial() const { return Target().wstring() + std::wstring(kPartialSuffix); }
  std::filesystem::path Index() const { return Partial().wstring() + std::wstring(kIndexSuffix); }

  // The index beside Target(), read and written as the downloader does.
  std::optional<ResumeIndex> ReadIndex() const { return ReadResumeIndex(Out(), Index().filename().native()); }
  bool WriteIndex(const ResumeIndex& index) const {
    return WriteResumeIndex(Out(), Index().filename().native(), index);
  }
  FolderView Out() const { return ViewOf(out_held_); }

  // `target` lies in out_.
  std::shared_future<int> Start(SegmentedDownloader& kit, Recorder& recorder, const std::string& url,
                                const std::filesystem::path& target) {
    return kit.Start(url, Out(), target.filename().native(), recorder.OnResult(), recorder.OnProgress(),
                     recorder.OnSpeed());
  }
  int Download(SegmentedDownloader& kit, Recorder& recorder, const std::string& url,
               const std::filesystem::path& target) {
    auto result = Start(kit, recorder, url, target);
    if (result.wait_for(120s) != std::future_status::ready) {
      ADD_FAILURE() << "the download did not end";
      kit.Stop();
    }
    return result.get();
  }

  std::filesystem::path root_ = test_support::MakeTempFolder(L"downloader-root");
  std::filesystem::path out_ = test_support::MakeTempFolder(L"downloader-out");
  HeldFolder out_held_;
  std::unique_ptr<LocalFileServer> server_;
};

TEST_F(DownloaderTest, FetchesRangesOverSeveralConnections) {
  const std::string content = AddFile("a.7z", 8 * kMiB + 123);
  Serve({.rate = 8 * kMiB});  // slow enough that no connection takes every slice alone
  SegmentedDownloader kit;
  kit.SetThreadCount(4);
  Recorder recorder;

  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);

  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  EXPECT_FALSE(std::filesystem::exists(Partial()));
  EXPECT_FALSE(std::filesystem::exists(Index()));
  std::set<int> connections;
  for (const ServedRequest& request : server_->Requests()) {
    EXPECT_EQ(request.status, 206);
    if (request.length > 1) connections.insert(request.client_port);
  }
  EXPECT_GE(connections.size(), 2u);
  ASSERT_FALSE(recorder.progress.empty());
  EXPECT_EQ(recorder.progress.back(), FullProgress(content));
  EXPECT_EQ(recorder.result, kDownloadOk);  // set before the future was ready
  EXPECT_FALSE(recorder.late_callback);
  EXPECT_EQ(kit.GetState(), kStateStopped);
}

TEST_F(DownloaderTest, TakesThePlainAnswerOfAServerThatIgnoresRanges) {
  const std::string content = AddFile("a.7z", 3 * kMiB + 5);
  Serve({.ignore_ranges = true});
  SegmentedDownloader kit;
  kit.SetThreadCount(4);
  Recorder recorder;

  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);

  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  const auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 1u);  // its answer to the first request was the download
  EXPECT_EQ(requests[0].status, 200);
}

TEST_F(DownloaderTest, StreamsAnAnswerWithoutLength) {
  const std::string content = AddFile("a.7z", 2 * kMiB + 77);
  Serve({.no_length = true, .rate = 2 * kMiB});
  SegmentedDownloader kit;
  kit.SetThreadCount(4);
  Recorder recorder;

  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);

  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  ASSERT_GE(recorder.progress.size(), 2u);
  for (size_t i = 0; i + 1 < recorder.progress.size(); ++i) EXPECT_EQ(recorder.progress[i].first, 0);
  EXPECT_EQ(recorder.progress.back(), FullProgress(content));
}

TEST_F(DownloaderTest, HandsOverTheFinishedFileWithTheDigestOfItsBytes) {
  const struct {
    const char* name;
    FileServerOptions options;
  } cases[] = {
      {"ranges", {.rate = 8 * kMiB}},
      {"ranges ignored", {.ignore_ranges = true}},
      {"no length", {.no_length = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = AddFile("a.7z", 3 * kMiB + 5);
    Serve(c.options);
    SegmentedDownloader kit;
    kit.SetThreadCount(4);
    kit.SetDigestWhileDownloading(true);
    Recorder recorder;
    ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
    ExpectHandedOver(kit, Target(), content);
    EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
    std::filesystem::remove(Target());
  }
}

TEST_F(DownloaderTest, WithoutTheDigestNothingIsHandedOverNorHeld) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  Recorder recorder;
  ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  EXPECT_FALSE(kit.TakeFinishedDownload());
  EXPECT_EQ(WriterOpenError(Target()), 0u);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
}

TEST_F(DownloaderTest, NoOtherWriterCanOpenThePartialFileWhileItDownloads) {
  const std::string content = AddFile("a.7z", 4 * kMiB);
  Serve({.rate = 2 * kMiB});
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);
  Recorder recorder;
  auto result = Start(kit, recorder, Url(), Target());
  ASSERT_TRUE(recorder.WaitUntil([&] { return !recorder.progress.empty() && recorder.progress.back().second > 0; }));

  EXPECT_EQ(WriterOpenError(Partial()), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(Partial().c_str(), (out_ / L"moved").c_str(), MOVEFILE_REPLACE_EXISTING));
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(result.get(), kDownloadOk);
  ExpectHandedOver(kit, Target(), content);
}

TEST_F(DownloaderTest, FailsWhileAnotherProgramHasThePartialFileOpenForWriting) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  WriteBytes(Partial(), "left behind");
  ScopedFileHandle writer(CreateFileW(Partial().c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr));
  ASSERT_TRUE(writer);
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);
  test_support::LogCapture log;
  Recorder refused;
  EXPECT_EQ(Download(kit, refused, Url(), Target()), kDownloadFileError);
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("the partial file is open elsewhere"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(Target()));
  EXPECT_FALSE(kit.TakeFinishedDownload());

  writer.reset();
  Recorder recorder;
  ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  ExpectHandedOver(kit, Target(), content);
}

TEST_F(DownloaderTest, FollowsRedirectsAndNeverStoresOne) {
  const std::string content = AddFile("a.7z", kMiB / 2);
  Serve();
  const struct {
    std::string path;
    int result;
  } cases[] = {
      {"redirect/a.7z", kDownloadOk},
      {"redirect-loop", kDownloadRedirectError},
      {"missing.7z", kDownloadHttpError},
  };
  int n = 0;
  for (const auto& c : cases) {
    SegmentedDownloader kit;
    kit.SetThreadCount(2);
    Recorder recorder;
    const auto target = Target(L"case" + std::to_wstring(++n) + L".7z");
    EXPECT_EQ(Download(kit, recorder, Url(c.path), target), c.result) << c.path;
    if (c.result == kDownloadOk) {
      EXPECT_EQ(test_support::ReadFileBytes(target), content) << c.path;
    } else {
      EXPECT_FALSE(std::filesystem::exists(target)) << c.path;
      EXPECT_FALSE(std::filesystem::exists(target.wstring() + std::wstring(kPartialSuffix))) << c.path;
    }
  }
}

TEST_F(DownloaderTest, FailsWhileTheServerErrsAndCompletesOnTheNextStart) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve({.fail_first = 3});
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Recorder recorder;
    EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadHttpError) << attempt;
    EXPECT_EQ(recorder.result, kDownloadHttpError);
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
  Recorder recorder;
  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
}

TEST_F(DownloaderTest, ReportsZeroSpeedThroughAStallAndGoesOnAfterPauseAndResume) {
  const std::string content = AddFile("a.7z", 4 * kMiB);
  Serve({.stall_after = kMiB + 5, .stall_count = 1});
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);  // the other connection finishes later slices first
  Recorder recorder;
  int recoveries = 0;
  recorder.speed_hook = OnZeroSpeedRun(2, [&] {
    ++recoveries;
    kit.Pause();
    std::this_thread::sleep_for(1s);
    kit.Resume();
  });

  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);

  EXPECT_EQ(recoveries, 1);
  ExpectHandedOver(kit, Target(), content);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  EXPECT_FALSE(recorder.late_callback);
}

TEST_F(DownloaderTest, StopEndsADownloadStuckInAStallAndKeepsItsIndex) {
  const std::string content = AddFile("a.7z", 4 * kMiB);
  Serve({.stall_after = kMiB, .stall_count = 100});
  SegmentedDownloader kit;
  Recorder recorder;
  recorder.speed_hook = OnZeroSpeedRun(2, [&] { kit.Stop(); });  // from the speed thread

  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadStopped);

  EXPECT_EQ(recorder.result, kDownloadStopped);
  EXPECT_FALSE(std::filesystem::exists(Target()));
  const auto index = ReadIndex();
  ASSERT_TRUE(index);
  EXPECT_GT(DoneBytes(*index), 0u);
  EXPECT_LT(DoneBytes(*index), content.size());
}

// Bytes are written in blocks of kWriteBlockSize, so a small archive that
// stalls midway has nothing written yet: its progress must still show what
// arrived, while the index counts only what is in the file.
TEST_F(DownloaderTest, ProgressCountsBytesAsTheyArriveBeforeTheyAreWritten) {
  constexpr size_t kSize = 112 * 1000;
  constexpr int64_t kArrived = 50 * 1024;
  static_assert(kArrived < static_cast<int64_t>(kWriteBlockSize));
  const struct {
    const char* name;
    bool ignore_ranges;
  } cases[] = {{"ranged", false}, {"plain", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Index());
    const std::string content = AddFile("a.7z", kSize);
    // The one-byte probe of a ranged download counts towards the stall.
    Serve({.ignore_ranges = c.ignore_ranges, .stall_after = kArrived + (c.ignore_ranges ? 0 : 1), .stall_count = 1});
    SegmentedDownloader kit;
    Recorder recorder;
    auto result = Start(kit, recorder, Url(), Target());

    // Once the speed reports account for every byte sent before the stall,
    // the next progress reports must show them all.
    ASSERT_TRUE(recorder.WaitUntil([&] {
      int64_t received = 0;
      for (const int64_t bytes : recorder.speeds) received += bytes;
      return received >= kArrived;
    }));
    const size_t reports = [&] {
      std::lock_guard lock(recorder.mutex);
      return recorder.progress.size();
    }();
    ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.progress.size() >= reports + 2; }));
    {
      std::lock_guard lock(recorder.mutex);
      EXPECT_EQ(recorder.progress.back(), std::make_pair(static_cast<int64_t>(kSize), kArrived));
    }

    kit.Stop();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(result.get(), kDownloadStopped);
    if (!c.ignore_ranges) {
      const auto index = ReadIndex();
      ASSERT_TRUE(index);
      EXPECT_EQ(DoneBytes(*index), static_cast<uint64_t>(kArrived)) << "what arrived is written at the stop";
    }
    server_.reset();
  }
}

void ExpectPauseHoldsTheDownload(SegmentedDownloader& kit, Recorder& recorder,
                                 std::shared_future<int> result) {
  ASSERT_TRUE(recorder.WaitUntil([&] { return !recorder.progress.empty() && recorder.progress.back().second > 0; }));
  kit.Pause();
  EXPECT_EQ(kit.GetState(), kStatePaused);
  // The report covering the second after the pause has nothing.
  const size_t at_pause = recorder.SpeedCount();
  ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.speeds.size() >= at_pause + 2; }));
  {
    std::lock_guard lock(recorder.mutex);
    EXPECT_EQ(recorder.speeds[at_pause + 1], 0);
  }
  const int64_t held = recorder.Downloaded();
  const size_t reports = [&] {
    std::lock_guard lock(recorder.mutex);
    return recorder.progress.size();
  }();
  ASSERT_TRUE(recorder.WaitUntil([&] { return recorder.progress.size() >= reports + 2; }));
  EXPECT_EQ(recorder.Downloaded(), held);
  EXPECT_EQ(kit.GetState(), kStatePaused);
  EXPECT_NE(result.wait_for(0s), std::future_status::ready);

  kit.Resume();
  EXPECT_EQ(kit.GetState(), kStateDownloading);
}

TEST_F(DownloaderTest, PauseHoldsARangedDownloadAndResumeFinishesIt) {
  const std::string content = AddFile("a.7z", 3 * kMiB);
  Serve({.rate = kMiB});
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  Recorder recorder;
  auto result = Start(kit, recorder, Url(), Target());
  ExpectPauseHoldsTheDownload(kit, recorder, result);
  ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(result.get(), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
}

TEST_F(DownloaderTest, PauseHoldsAPlainDownloadAndResumeFinishesIt) {
  const std::string content = AddFile("a.7z", 3 * kMiB);
  Serve({.ignore_ranges = true, .rate = kMiB});
  SegmentedDownloader kit;
  Recorder recorder;
  auto result = Start(kit, recorder, Url(), Target());
  ExpectPauseHoldsTheDownload(kit, recorder, result);
  ASSERT_EQ(result.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(result.get(), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  EXPECT_EQ(server_->Requests().size(), 1u);  // held, not asked again
}

TEST_F(DownloaderTest, StopEndsWithTwelveAndTheNextStartContinues) {
  const std::string content = AddFile("a.7z", 4 * kMiB);
  Serve({.rate = kMiB});
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  Recorder recorder;
  auto result = Start(kit, recorder, Url(), Target());
  ASSERT_TRUE(recorder.WaitUntil([&] { return !recorder.progress.empty() && recorder.progress.back().second > 0; }));

  Recorder refused;
  EXPECT_EQ(Start(kit, refused, Url(), Target(L"b.7z")).get(), kDownloadBusy);
  EXPECT_EQ(refused.result, kDownloadBusy);

  kit.Stop();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(result.get(), kDownloadStopped);
  EXPECT_EQ(recorder.result, kDownloadStopped);
  EXPECT_EQ(kit.GetState(), kStateStopped);
  kit.Wait();  // at once
  EXPECT_FALSE(std::filesystem::exists(Target()));
  const auto index = ReadIndex();
  ASSERT_TRUE(index);
  EXPECT_GT(DoneBytes(*index), 0u);
  std::this_thread::sleep_for(1200ms);  // no tick may follow the result
  EXPECT_FALSE(recorder.late_callback);

  const size_t served_before = server_->Requests().size();
  Recorder second;
  EXPECT_EQ(Download(kit, second, Url(), Target()), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  const auto requests = server_->Requests();
  ExpectNothingFetchedTwice(*index, {requests.begin() + served_before, requests.end()});
}

TEST_F(DownloaderTest, ContinuesADownloadKilledMidwayFromItsIndex) {
  const std::string content = AddFile("a.7z", 6 * kMiB);
  Serve({.rate = kMiB});
  const std::wstring command = L"\"" + (test_support::ExeFolder() / L"downloader_test_child.exe").wstring() +
                               L"\" \"" + Utf8ToWide(Url()) + L"\" \"" + Target().wstring() + L"\" 2";
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
  ScopedKernelHandle child(started.hProcess);
  CloseHandle(started.hThread);

  // Kill it once its index counts at least a slice.
  std::optional<ResumeIndex> index;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    index = ReadIndex();
    if (index && DoneBytes(*index) >= static_cast<uint64_t>(kMiB)) break;
    ASSERT_EQ(WaitForSingleObject(child.get(), 50), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended early";
  }
  TerminateProcess(child.get(), 1);
  WaitForSingleObject(child.get(), 10000);
  index = ReadIndex();  // as the kill left it
  ASSERT_TRUE(index);
  ASSERT_GE(DoneBytes(*index), static_cast<uint64_t>(kMiB));
  ASSERT_FALSE(IsComplete(*index));
  EXPECT_FALSE(std::filesystem::exists(Target()));

  const size_t served_before = server_->Requests().size();
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);  // the killed run's bytes are read back too
  Recorder recorder;
  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  ExpectHandedOver(kit, Target(), content);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  const auto requests = server_->Requests();
  ExpectNothingFetchedTwice(*index, {requests.begin() + served_before, requests.end()});
  ASSERT_FALSE(recorder.progress.empty());
  EXPECT_GE(recorder.progress.front().second, static_cast<int64_t>(DoneBytes(*index)));
}

TEST_F(DownloaderTest, StartsAfreshWhenTheIndexDoesNotMatch) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  const std::string stale(content.size(), 'x');
  const struct {
    const char* name;
    std::string url;
    uint64_t size;
    std::string etag;
    bool partial_present;
  } cases[] = {
      {"another url", Url("b.7z"), content.size(), "", true},
      {"another size", Url(), content.size() + kMiB, "", true},
      {"another version", Url(), content.size(), "\"other\"", true},
      {"partial file gone", Url(), content.size(), "", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(Target());
    if (c.partial_present) WriteBytes(Partial(), stale);
    ResumeIndex index{c.url, c.size, c.etag, "", CutIntoSlices(c.size, 2)};
    for (SliceRecord& slice : index.slices) slice.done = slice.length();
    ASSERT_TRUE(WriteIndex(index));

    SegmentedDownloader kit;
    kit.SetThreadCount(2);
    Recorder recorder;
    EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk) << c.name;
    EXPECT_TRUE(test_support::ReadFileBytes(Target()) == content) << c.name;
  }
}

// What an index counts as done is trusted; bytes past the file's size are not
// part of the download and must not reach the target behind a right digest.
TEST_F(DownloaderTest, AResumedPartialFileLongerThanTheDownloadLosesItsTail) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  WriteBytes(Partial(), content + "a tail nobody checked");
  ResumeIndex index{Url(), content.size(), "", "", CutIntoSlices(content.size(), 2)};
  for (SliceRecord& slice : index.slices) slice.done = slice.length();
  ASSERT_TRUE(WriteIndex(index));
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);
  Recorder recorder;
  ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  ExpectHandedOver(kit, Target(), content);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
}

// A thread the system refuses fails the download it was for, with a log
// line, instead of ending the process; nothing of the download runs on.
TEST_F(DownloaderTest, ARefusedThreadFailsTheDownloadWithALogLine) {
  const std::string content = AddFile("a.7z", 4 * kMiB);
  Serve();
  test_support::LogCapture log;
  const struct {
    const char* purpose;
    int refused_start;  // which start of that purpose is refused, from 1
  } cases[] = {{"download control", 1},
               {"download progress timer", 1},
               {"download speed timer", 1},
               {"download worker", 1},
               {"download worker", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.purpose) + " " + std::to_string(c.refused_start));
    int starts = 0;
    ThreadRefusalForTesting refusal(
        [&](std::string_view purpose) { return purpose == c.purpose && ++starts == c.refused_start; });
    SegmentedDownloader kit;
    kit.SetThreadCount(4);
    Recorder recorder;
    EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadSetupError);
    EXPECT_EQ(recorder.result, kDownloadSetupError);
    EXPECT_EQ(starts, c.refused_start) << "refused once, nothing started after it";
    EXPECT_EQ(kit.GetState(), kStateStopped);
    kit.Wait();  // at once
    EXPECT_FALSE(std::filesystem::exists(Target()));
  }
  // Without refusals the same download goes through, from what was kept.
  SegmentedDownloader kit;
  kit.SetThreadCount(4);
  Recorder recorder;
  EXPECT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(Target()), content);
  const std::string text = log.StopAndRead();
  for (const auto& c : cases) EXPECT_NE(text.find(std::string("no thread for the ") + c.purpose), std::string::npos);
}

// The folder the target lies in may be one its user can write: the partial
// file and the index's temporary file may have been planted there as second
// names of files the user could not write. The download replaces such a name
// and never writes into the file behind it.
TEST_F(DownloaderTest, NothingPlantedBesideTheTargetIsWrittenThrough) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  const std::filesystem::path index_temporary = Index().wstring() + L".tmp";
  const struct {
    const char* name;
    std::filesystem::path planted;
    bool index_continues_it;
  } cases[] = {
      {"the partial file, an index continuing it", Partial(), true},
      {"the partial file, no index", Partial(), false},
      {"the index's temporary file", index_temporary, false},
  };
  const std::filesystem::path elsewhere = test_support::MakeTempFolder(L"downloader-elsewhere");
  const std::string precious(3 * kMiB, 'p');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Target());
    std::filesystem::remove(Index());
    const std::filesystem::path victim = elsewhere / L"victim.bin";
    WriteBytes(victim, precious);
    std::filesystem::remove(c.planted);
    std::filesystem::create_hard_link(victim, c.planted);
    if (c.index_continues_it) {
      ResumeIndex index{Url(), content.size(), "", "", CutIntoSlices(content.size(), 2)};
      index.slices[0].done = 1;  // all the rest is written into the file
      ASSERT_TRUE(WriteIndex(index));
    }
    SegmentedDownloader kit;
    kit.SetThreadCount(2);
    Recorder recorder;
    ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
    EXPECT_TRUE(test_support::ReadFileBytes(Target()) == content);
    EXPECT_TRUE(test_support::ReadFileBytes(victim) == precious) << "written through a planted name";
  }
}

// Links planted at the names beside the target (a Unix symbolic link stands
// for a junction or symbolic link under Wine): nothing they name is read,
// written or removed. Windows removes such a link as itself and downloads
// afresh; Wine cannot remove it, so there a download whose partial file it
// is fails instead.
TEST_F(DownloaderTest, NoLinkPlantedBesideTheTargetIsFollowed) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  const std::filesystem::path victim_folder = test_support::MakeTempFolder(L"downloader-victim");
  const std::filesystem::path victim = victim_folder / L"victim.bin";
  const std::string precious(3 * kMiB, 'p');
  const struct {
    const char* name;
    std::wstring planted;  // beside the target
    bool folder_link;
  } cases[] = {
      {"the partial file, a file link", L"a.7z.partial", false},
      {"the partial file, a folder link", L"a.7z.partial", true},
      {"the index, a file link", L"a.7z.partial.index", false},
      {"the index, a folder link", L"a.7z.partial.index", true},
      {"the index's temporary file, a file link", L"a.7z.partial.index.tmp", false},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path out = out_ / std::to_wstring(++round);
    std::filesystem::create_directory(out);
    WriteBytes(victim, precious);
    const std::filesystem::path link_target = test_support::MakeLinkTarget();
    const std::filesystem::path planted = out / c.planted;
    ASSERT_TRUE(c.folder_link ? test_support::MakeFolderLink(planted, link_target)
                              : test_support::MakeFileLink(planted, victim));
    // An index that would have the victim continued, were it followed.
    if (c.planted == L"a.7z.partial") {
      ResumeIndex index{Url(), content.size(), "", "", CutIntoSlices(content.size(), 2)};
      index.slices[0].done = 1;
      HeldFolder held;
      ASSERT_EQ(HoldFolderBelow(out.native(), L"", FolderCreation::kExistingOnly, held), 0u);
      ASSERT_TRUE(WriteResumeIndex(ViewOf(held), L"a.7z.partial.index", index));
    }
    int result = -1;
    {
      HeldFolder held;
      ASSERT_EQ(HoldFolderBelow(out.native(), L"", FolderCreation::kExistingOnly, held), 0u);
      SegmentedDownloader kit;
      kit.SetThreadCount(2);
      result = kit.Start(Url(), ViewOf(held), L"a.7z", nullptr, nullptr, nullptr).get();
    }
    EXPECT_TRUE(test_support::ReadFileBytes(victim) == precious) << "written through a planted link";
    EXPECT_TRUE(test_support::LinkTargetIntact(link_target));
    if (c.folder_link) {
      EXPECT_TRUE(test_support::RemovedAsALink(planted));
    }
    if (result == kDownloadOk) {
      EXPECT_TRUE(test_support::ReadFileBytes(out / L"a.7z") == content);
    } else {
      EXPECT_EQ(result, kDownloadFileError);
      EXPECT_EQ(c.planted, L"a.7z.partial") << "only a partial file that cannot be had fails the download";
      EXPECT_FALSE(std::filesystem::exists(out / L"a.7z"));
    }
  }
}

TEST_F(DownloaderTest, ADiscardedDownloadLeavesNothingToContinue) {
  const std::string content = AddFile("a.7z", 2 * kMiB);
  Serve();
  SegmentedDownloader kit;
  kit.SetThreadCount(2);
  kit.SetDigestWhileDownloading(true);
  Recorder recorder;
  ASSERT_EQ(Download(kit, recorder, Url(), Target()), kDownloadOk);
  std::optional<FinishedDownload> finished = kit.TakeFinishedDownload();
  ASSERT_TRUE(finished);
  ASSERT_TRUE(std::filesystem::exists(Index())) << "kept until the file is placed";
  DiscardFinishedDownload(*finished);
  EXPECT_FALSE(finished->file);
  EXPECT_FALSE(std::filesystem::exists(Partial()));
  EXPECT_FALSE(std::filesystem::exists(Index()));
  EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST(SegmentedDownloader, ThreadCountTakesOneToHundred) {
  SegmentedDownloader kit;
  EXPECT_EQ(kit.GetThreadCount(), 1);
  const struct {
    int count;
    bool accepted;
  } cases[] = {{0, false}, {-3, false}, {101, false}, {128, false}, {1, true}, {100, true}, {8, true}};
  for (const auto& c : cases) {
    const int before = kit.GetThreadCount();
    EXPECT_EQ(kit.SetThreadCount(c.count), c.accepted) << c.count;
    EXPECT_EQ(kit.GetThreadCount(), c.accepted ? c.count : before) << c.count;
  }
}

TEST(SegmentedDownloader, RefusesAnEmptyUrlOrTarget) {
  const auto out = test_support::MakeTempFolder(L"downloader-arguments");
  HeldFolder folder;
  ASSERT_EQ(HoldFolderBelow(out.native(), L"", FolderCreation::kExistingOnly, folder), 0u);
  SegmentedDownloader kit;
  int reported = -1;
  EXPECT_EQ(kit.Start("", ViewOf(folder), L"x.7z", [&](int r) { reported = r; }, nullptr, nullptr).get(),
            kDownloadBadArguments);
  EXPECT_EQ(reported, kDownloadBadArguments);
  EXPECT_EQ(kit.Start("http://127.0.0.1:9/x", ViewOf(folder), L"", nullptr, nullptr, nullptr).get(),
            kDownloadBadArguments);
}

// Component archives are run elevated once downloaded: an https server has to
// show a certificate the machine trusts for its name, also behind a redirect.
TEST(SegmentedDownloaderHttps, DownloadsOnlyFromServersTheMachineTrusts) {
  const auto out = test_support::MakeTempFolder(L"downloader-https");
  const nlohmann::json archive = {{"status", 200}, {"body", "archive bytes"}};
  test_services::Session session;
  session.Script("/a.7z", nlohmann::json::array({archive}));
  session.Script("/moved.7z", nlohmann::json::array({{{"status", 302},
                                                      {"headers", nlohmann::json::array({nlohmann::json::array(
                                                                      {"Location", session.Url("expired_https", "/a.7z")})})}}}));

  HeldFolder folder;
  ASSERT_EQ(HoldFolderBelow(out.native(), L"", FolderCreation::kExistingOnly, folder), 0u);
  SegmentedDownloader kit;
  const auto download = [&](const std::string& url, const std::wstring& name) {
    return kit.Start(url, ViewOf(folder), name, nullptr, nullptr, nullptr).get();
  };
  EXPECT_EQ(download(session.Url("update_https", "/a.7z"), L"trusted.7z"), kDownloadOk);
  EXPECT_EQ(test_support::ReadFileBytes(out / L"trusted.7z"), "archive bytes");
  const size_t trusted_requests = session.Requests().size();

  for (const std::string listener : {"self_signed_https", "wrong_name_https", "expired_https"}) {
    SCOPED_TRACE(listener);
    EXPECT_EQ(download(session.Url(listener, "/a.7z"), L"refused.7z"), kDownloadNetworkError);
  }
  EXPECT_EQ(download(session.Url("update_https", "/moved.7z"), L"refused.7z"), kDownloadNetworkError);
  EXPECT_FALSE(std::filesystem::exists(out / L"refused.7z"));
  const auto requests = session.Requests();
  ASSERT_EQ(requests.size(), trusted_requests + 1) << "only the redirect was asked for";
  EXPECT_EQ(requests.back().path, "/moved.7z");
}

}  // namespace
}  // namespace downloader
