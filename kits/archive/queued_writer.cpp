/*
 * Runs a fixed set of writer threads, each owning a lane of jobs, with all shared state under one
 * lock. Assign picks a lane per file; Create, Write and Close append create, write and close jobs
 * to it, and Run takes them in order and performs them outside the lock. queued_bytes_ counts
 * bytes handed over but not yet written, and Write waits while a new block would exceed
 * queue_bytes_. After the first failure, or Abandon, creates and writes are skipped but closes
 * still run. Written blocks are kept as spares for reuse.
 */
#include "kits/archive/queued_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace archive {
namespace {

// Smaller writes are gathered into blocks of this size, so a file written in
// small chunks still costs few WriteFile calls.
constexpr size_t kBlockBytes = size_t{1} << 20;

HRESULT WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    // WriteFile takes a DWORD count, so at most 1 GiB goes per call: a 3 GiB block takes three
    // calls.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, size_t{1} << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return HRESULT_FROM_WIN32(GetLastError());
    // A call that succeeds yet writes nothing would loop forever, so it becomes a write fault.
    if (written == 0) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    data += written;
    size -= written;
  }
  return S_OK;
}

HRESULT CloseFile(QueuedFile& file, bool stamp) {
  if (!file.handle) return S_OK;
  HRESULT result = S_OK;
  // Stamping needs the open handle, so it comes before closing; a stamp failure is kept even when
  // the close succeeds.
  if (stamp && file.modified && !SetFileTime(file.handle.get(), nullptr, nullptr, &*file.modified)) {
    result = HRESULT_FROM_WIN32(GetLastError());
  }
  if (!CloseHandle(file.handle.release()) && result == S_OK) result = HRESULT_FROM_WIN32(GetLastError());
  return result;
}

}  // namespace

size_t QueuedWriter::DefaultQueueBytes() {
  constexpr uint64_t kMost = uint64_t{128} << 20;
  constexpr uint64_t kLeast = uint64_t{16} << 20;
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof(memory);
  if (!GlobalMemoryStatusEx(&memory)) return static_cast<size_t>(kLeast);
  // One sixty-fourth of physical memory, kept between 16 and 128 MiB: 4 GiB gives 64 MiB, 16 GiB
  // gives 128 MiB, 512 MiB gives 16 MiB.
  return static_cast<size_t>(std::clamp(memory.ullTotalPhys / 64, kLeast, kMost));
}

QueuedWriter::QueuedWriter(size_t queue_bytes, size_t threads)
    : queue_bytes_(std::max(queue_bytes, kBlockBytes)) {
  try {
    for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
      lanes_.push_back(std::make_unique<Lane>());
      Lane& lane = *lanes_.back();
      // Each Lane lives in its own unique_ptr, so the reference the thread holds stays valid as
      // lanes_ grows.
      lane.thread = std::thread([this, &lane] { Run(lane); });
    }
  } catch (...) {
    // A joinable std::thread must not be destroyed, so the threads already started are stopped and
    // joined before the exception goes on.
    Stop();
    throw;
  }
}

QueuedWriter::~QueuedWriter() { Stop(); }

void QueuedWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    // abandoned_ makes the threads finish their queued jobs with writes skipped and closes still
    // run; each thread returns only once its lane is empty.
    abandoned_ = true;
    stopping_ = true;
  }
  for (auto& lane : lanes_) {
    lane->work_ready.WakeOne();
    if (lane->thread.joinable()) lane->thread.join();
  }
  lanes_.clear();
}

std::shared_ptr<QueuedFile> QueuedWriter::Assign(QueuedFile file) {
  auto shared = std::make_shared<QueuedFile>(std::move(file));
  if (!shared->entry.empty()) {
    // Two entries for one file (an archive may hold both "A.txt" and
    // "a.txt") go to the same thread, so the later one replaces the earlier
    // one after it, as when written in place.
    std::wstring key = shared->folder.path + L'\\' + shared->entry;
    CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    shared->lane = std::hash<std::wstring>{}(key) % lanes_.size();
    return shared;
  }
  std::lock_guard lock(mutex_);
  shared->lane = next_lane_;
  next_lane_ = (next_lane_ + 1) % lanes_.size();
  return shared;
}

std::shared_ptr<QueuedFile> QueuedWriter::Add(ScopedFileHandle handle, std::wstring name,
                                              std::optional<FILETIME> modified) {
  return Assign(QueuedFile{std::move(handle), {}, {}, std::move(name), modified, 0});
}

std::shared_ptr<QueuedFile> QueuedWriter::Create(const FolderView& folder, std::wstring entry, std::wstring name,
                                                 std::optional<FILETIME> modified) {
  auto file = Assign(QueuedFile{ScopedFileHandle(), folder, std::move(entry), std::move(name), modified, 0});
  // The create job is queued first on the file's lane, so its writes and close, queued later on
  // the same lane, come after it.
  Lane& lane = *lanes_[file->lane];
  {
    std::lock_guard lock(mutex_);
    lane.jobs.push_back(Job{file, {}, Task::kCreate});
  }
  lane.work_ready.WakeOne();
  return file;
}

HRESULT QueuedWriter::Write(const std::shared_ptr<QueuedFile>& file, const void* data, size_t size) {
  std::unique_lock lock(mutex_);
  if (first_failure_) return first_failure_->code;
  if (size == 0) return S_OK;
  Lane& lane = *lanes_[file->lane % lanes_.size()];
  // Gathered into the last queued block of the same file when it has room.
  if (!lane.jobs.empty()) {
    Job& last = lane.jobs.back();
    // Only when the lane's last job writes this same file; a job still in the deque is not being
    // worked on, so its block can be filled under the lock. A 1 MiB block holding 200 KiB takes a
    // further 800 KiB here.
    if (last.task == Task::kWrite && last.file == file && last.block.capacity - last.block.size >= size) {
      std::memcpy(last.block.bytes.get() + last.block.size, data, size);
      last.block.size += size;
      queued_bytes_ += size;
      return S_OK;
    }
  }
  // One block larger than the whole queue still goes through, alone.
  work_done_.Wait(mutex_, [&] { return first_failure_ || queued_bytes_ == 0 || queued_bytes_ + size <= queue_bytes_; });
  if (first_failure_) return first_failure_->code;
  queued_bytes_ += size;
  try {
    Block block = TakeBlock(size);
    // The copy is made outside the lock, into a block nobody else sees yet.
    lock.unlock();
    std::memcpy(block.bytes.get(), data, size);
    block.size = size;
    lock.lock();
    lane.jobs.push_back(Job{file, std::move(block), Task::kWrite});
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    queued_bytes_ -= size;
    throw;
  }
  lock.unlock();
  lane.work_ready.WakeOne();
  return S_OK;
}

HRESULT QueuedWriter::Close(std::shared_ptr<QueuedFile> file) {
  HRESULT result = S_OK;
  Lane& lane = *lanes_[file->lane % lanes_.size()];
  {
    std::lock_guard lock(mutex_);
    lane.jobs.push_back(Job{std::move(file), {}, Task::kClose});
    if (first_failure_) result = first_failure_->code;
  }
  lane.work_ready.WakeOne();
  return result;
}

std::optional<QueuedWriter::Failure> QueuedWriter::Drain() {
  std::unique_lock lock(mutex_);
  // Empty lanes are not enough: a job already taken is still being performed until its thread
  // clears busy.
  work_done_.Wait(mutex_, [&] { return Idle(); });
  return first_failure_;
}

void QueuedWriter::Abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
}

std::optional<QueuedWriter::Failure> QueuedWriter::failure() const {
  std::lock_guard lock(mutex_);
  return first_failure_;
}

bool QueuedWriter::Idle() const {
  return std::all_of(lanes_.begin(), lanes_.end(), [](const auto& lane) { return lane->jobs.empty() && !lane->busy; });
}

QueuedWriter::Block QueuedWriter::TakeBlock(size_t size) {
  // Spares are sorted by capacity, so the last and largest tells whether any spare fits.
  if (!spare_blocks_.empty() && spare_blocks_.back().capacity >= size) {
    Block block = std::move(spare_blocks_.back());
    spare_blocks_.pop_back();
    spare_bytes_ -= block.capacity;
    return block;
  }
  Block block;
  block.capacity = std::max(size, kBlockBytes);
  block.bytes.reset(new char[block.capacity]);
  return block;
}

// Written blocks are used again: new memory costs a fault per page.
void QueuedWriter::KeepSpare(Block block) {
  // A block is kept only while the spares' total stays within queue_bytes_.
  if (!block.bytes || spare_bytes_ + block.capacity > queue_bytes_) return;
  block.size = 0;
  spare_bytes_ += block.capacity;
  const auto at = std::upper_bound(spare_blocks_.begin(), spare_blocks_.end(), block.capacity,
                                   [](size_t capacity, const Block& spare) { return capacity < spare.capacity; });
  spare_blocks_.insert(at, std::move(block));
}

void QueuedWriter::Run(Lane& lane) {
  for (;;) {
    Job job;
    bool skip_writes = false;
    {
      std::unique_lock lock(mutex_);
      lane.work_ready.Wait(mutex_, [&] { return stopping_ || !lane.jobs.empty(); });
      if (lane.jobs.empty()) return;
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
      lane.busy = true;
      skip_writes = first_failure_.has_value() || abandoned_;
    }
    const HRESULT result = Perform(job, skip_writes);
    {
      std::lock_guard lock(mutex_);
      lane.busy = false;
      // Bytes leave the count only once written, so the limit also covers blocks being written;
      // create and close jobs carry size 0.
      queued_bytes_ -= job.block.size;
      try {
        if (FAILED(result) && !first_failure_) {
          first_failure_ = Failure{result, job.file->name, job.task == Task::kCreate};
        }
        KeepSpare(std::move(job.block));
      } catch (const std::bad_alloc&) {
        if (!first_failure_) first_failure_ = Failure{E_OUTOFMEMORY, {}};
      }
    }
    // Write waiting for room and Drain waiting for idle both sleep on work_done_, so all are
    // woken.
    work_done_.WakeAll();
  }
}

HRESULT QueuedWriter::Perform(Job& job, bool skip_writes) {
  QueuedFile& file = *job.file;
  switch (job.task) {
    case Task::kClose:
      return CloseFile(file, !skip_writes);
    case Task::kCreate:
      if (skip_writes) return S_OK;
      if (const DWORD error = ReplaceFolderEntry(file.folder, file.entry, GENERIC_WRITE, FILE_SHARE_READ, file.handle)) {
        return HRESULT_FROM_WIN32(error);
      }
      return S_OK;
    case Task::kWrite:
      break;
  }
  if (skip_writes) return S_OK;
  return WriteAll(file.handle.get(), job.block.bytes.get(), job.block.size);
}

HRESULT QueuedOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  if (size > 0 && !data) return E_POINTER;
  // Starts as E_OUTOFMEMORY, so a bad_alloc caught below is reported as that code instead of being
  // thrown into the plug-in.
  HRESULT result = E_OUTOFMEMORY;
  try {
    result = writer_->Write(file_, data, size);
  } catch (const std::bad_alloc&) {
  }
  if (FAILED(result)) return result;
  if (processed) *processed = size;
  return S_OK;
}

void* QueuedOutStream::FindInterface(REFIID iid) {
  return iid == plugin::kIidSequentialOutStream ? static_cast<plugin::ISequentialOutStream*>(this) : nullptr;
}

}  // namespace archive
