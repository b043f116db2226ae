#include "kits/downloader/prefix_digest.h"

#include <algorithm>
#include <memory>

#include "foundation/logger.h"

namespace downloader {
namespace {

constexpr size_t kReadBlockSize = 1 << 20;

}  // namespace

PrefixDigest::PrefixDigest(const PartialFile& file, WrittenPrefix written_prefix)
    : file_(file), written_prefix_(std::move(written_prefix)) {
  Md5Init(context_);
  thread_ = std::thread(&PrefixDigest::Run, this);
}

PrefixDigest::~PrefixDigest() { Stop(); }

void PrefixDigest::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_one();
}

bool PrefixDigest::EndRequested() {
  std::lock_guard lock(mutex_);
  return end_;
}

void PrefixDigest::Run() {
  const auto block = std::make_unique_for_overwrite<char[]>(kReadBlockSize);
  const std::function<bool()> end_requested = [this] { return EndRequested(); };
  for (;;) {
    if (!DigestUpTo(written_prefix_(), block.get(), end_requested)) return;
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return woken_ || end_; });
    if (end_) return;
    woken_ = false;
  }
}

bool PrefixDigest::DigestUpTo(uint64_t end, char* block, const std::function<bool()>& end_now) {
  while (digested_ < end) {
    if (end_now()) return true;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(end - digested_, kReadBlockSize));
    if (!file_.ReadAt(digested_, block, size)) {
      Log("reading back the partial file for its digest failed at {}, error {}", digested_, GetLastError());
      read_failed_ = true;
      return false;
    }
    Md5Update(context_, block, static_cast<uint32_t>(size));
    digested_ += size;
  }
  return true;
}

void PrefixDigest::Stop() {
  {
    std::lock_guard lock(mutex_);
    end_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> PrefixDigest::Finish(uint64_t size, const std::function<bool()>& end_now) {
  Stop();
  if (read_failed_ || digested_ > size) return std::nullopt;
  const auto block = std::make_unique_for_overwrite<char[]>(kReadBlockSize);
  if (!DigestUpTo(size, block.get(), end_now) || digested_ < size) return std::nullopt;
  return Md5HexDigest(context_);
}

}  // namespace downloader
