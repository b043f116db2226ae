// Writes extracted files on threads of their own. The plug-in hands the
// decoded bytes to the output streams from one decoder thread at a time, in
// archive order, and decodes on only when each write returns. Writing into
// new pages of the file cache costs up to 3 ms per MiB (on ext4, under Wine
// as natively; the more, the less memory is free), and replacing a file
// first drops its cached pages, so doing either in place held up decoding.
// Here the stream copies each block into a queue and returns; a few writer
// threads create the files, write them (each file on one thread, in order,
// several files at once) and close each after its last block. The queue
// holds a bounded number of bytes: writers that fall behind make the
// decoder wait, never the memory grow.
#pragma once

#include <windows.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/places/folder_entries.h"
#include "foundation/scoped_handle.h"
#include "kits/archive/com_object.h"
#include "kits/archive/plugin_interfaces.h"
#include "kits/archive/slim_sync.h"

namespace archive {

// One file written through the queue: the name is for messages, the
// modification time is stamped when the file is closed.
struct QueuedFile {
  ScopedFileHandle handle;
  // A file the writer creates: the folder it goes in (held by the caller
  // until the writer has drained) and its name there.
  FolderView folder;
  std::wstring entry;
  std::wstring name;
  std::optional<FILETIME> modified;
  size_t lane = 0;  // the writer thread that writes it
};

class QueuedWriter {
 public:
  // The first write or close that failed: nothing is written after it.
  struct Failure {
    HRESULT code;
    std::wstring file;
    bool creating = false;  // the file could not be created
  };

  static constexpr size_t kDefaultThreads = 4;

  // The queue for an extraction: 128 MiB, less on a machine with little
  // memory (the plug-in's own decoding threads hold a block of up to a few
  // hundred MiB each).
  static size_t DefaultQueueBytes();

  // Starts the writer threads; throws std::system_error when it cannot.
  explicit QueuedWriter(size_t queue_bytes = DefaultQueueBytes(), size_t threads = kDefaultThreads);
  // Drops the blocks not yet written, closes the files handed over and ends
  // the threads.
  ~QueuedWriter();
  QueuedWriter(const QueuedWriter&) = delete;
  QueuedWriter& operator=(const QueuedWriter&) = delete;

  // A file opened by the caller to write through the queue, given to the
  // next writer thread in turn.
  std::shared_ptr<QueuedFile> Add(ScopedFileHandle handle, std::wstring name, std::optional<FILETIME> modified);

  // The same for a file the writer thread creates first as the entry `entry`
  // (one plain name) of `folder`, by handle relative to the folder and in
  // place of whatever had the name (ReplaceFolderEntry: a link there is
  // refused, never written through). Creating one is a call through the
  // system layer, and replacing one first drops its cached pages. Files of
  // the same folder and entry, in any case, are written by one thread in
  // the order given.
  std::shared_ptr<QueuedFile> Create(const FolderView& folder, std::wstring entry, std::wstring name,
                                     std::optional<FILETIME> modified);

  // Queues a copy of `size` bytes for `file`, waiting while the queue is
  // full. S_OK, or the code of the first failure (then nothing is queued).
  HRESULT Write(const std::shared_ptr<QueuedFile>& file, const void* data, size_t size);

  // Queues stamping and closing `file` after its blocks. The handle is
  // closed even after a failure, without stamping it. S_OK or the code of
  // the first failure.
  HRESULT Close(std::shared_ptr<QueuedFile> file);

  // Waits until everything queued is done; the first failure, if any.
  std::optional<Failure> Drain();

  // Drops the blocks not yet written (the operation stopped); the files are
  // still closed.
  void Abandon();

  std::optional<Failure> failure() const;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t size = 0;
  };
  enum class Task { kCreate, kWrite, kClose };
  struct Job {
    std::shared_ptr<QueuedFile> file;
    Block block;  // for a write
    Task task = Task::kWrite;
  };
  // One writer thread and the jobs of its files, in the order given.
  struct Lane {
    std::deque<Job> jobs;
    SlimCondition work_ready;
    bool busy = false;
    std::thread thread;
  };

  void Stop();
  std::shared_ptr<QueuedFile> Assign(QueuedFile file);
  void Run(Lane& lane);
  HRESULT Perform(Job& job, bool skip_writes);
  Block TakeBlock(size_t size);
  void KeepSpare(Block block);
  bool Idle() const;

  const size_t queue_bytes_;
  mutable SlimLock mutex_;
  SlimCondition work_done_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  size_t next_lane_ = 0;
  std::vector<Block> spare_blocks_;  // by capacity, the largest last
  size_t spare_bytes_ = 0;
  size_t queued_bytes_ = 0;  // in the queue and being written
  bool abandoned_ = false;
  bool stopping_ = false;
  std::optional<Failure> first_failure_;
};

// The output stream the plug-in writes one extracted file to.
class QueuedOutStream final : public ComObject<plugin::ISequentialOutStream> {
 public:
  QueuedOutStream(std::shared_ptr<QueuedWriter> writer, std::shared_ptr<QueuedFile> file)
      : writer_(std::move(writer)), file_(std::move(file)) {}

  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) override;

 private:
  void* FindInterface(REFIID iid) override;

  const std::shared_ptr<QueuedWriter> writer_;
  const std::shared_ptr<QueuedFile> file_;
};

}  // namespace archive
