// The MD5 of a file while it is being written: a thread reads back the bytes
// that are written from the file's start onwards (the contiguous prefix, which
// the writer knows; slices finishing out of order wait until the gap before
// them is filled) through the writer's own handle, in blocks, so when the
// last byte is written little is left to digest.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/md5.h"
#include "kits/downloader/partial_file.h"

namespace downloader {

class PrefixDigest {
 public:
  // How many bytes from the start of the file are written; called on the
  // digest's thread, so it must be safe beside the writers.
  using WrittenPrefix = std::function<uint64_t()>;

  // Reads through `file`, which must stay open until Finish or Stop.
  PrefixDigest(const PartialFile& file, WrittenPrefix written_prefix);
  ~PrefixDigest();  // stops
  PrefixDigest(const PrefixDigest&) = delete;
  PrefixDigest& operator=(const PrefixDigest&) = delete;

  // More bytes may be written: wakes the thread.
  void Wake();
  // Ends the thread and digests the rest of the first `size` bytes, which
  // must all be written. Empty when reading failed, or when `end_now` said
  // so before a block (the rest of a long file is then left unread).
  std::optional<std::string> Finish(uint64_t size, const std::function<bool()>& end_now);
  // Ends the thread; what it digested is dropped.
  void Stop();

 private:
  void Run();
  // Digests [digested_, end) in blocks, or less when `end_now` says so
  // before a block; false when reading failed.
  bool DigestUpTo(uint64_t end, char* block, const std::function<bool()>& end_now);
  bool EndRequested();

  const PartialFile& file_;
  const WrittenPrefix written_prefix_;
  Md5Context context_;
  uint64_t digested_ = 0;   // the thread's until it ends
  bool read_failed_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool end_ = false;
  std::thread thread_;
};

}  // namespace downloader
