// Named shared-memory segments of the transport: a paging-file mapping per
// name, created by the first process that asks and opened by every later one,
// with the shared-object security attributes. Fresh segments are zero-filled,
// which the queue and chunk-storage layouts rely on.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/scoped_handle.h"

namespace shm {

// One mapping: its handle, its view once mapped, and its size (the size asked
// for until mapped, then the size of the mapped region, whole pages).
struct segment {
  ScopedKernelHandle mapping;
  ScopedMappedView view;
  std::size_t size = 0;
};

// Creates or opens the segment `name` ("Global" or "Local" per `global`);
// an existing segment is opened whatever its size. Null on failure, after a
// line on the standard error stream.
std::unique_ptr<segment> acquire(std::string_view name, std::size_t size, bool global);

// Unmaps and closes the segment; -1 when there is none. The segment itself
// lives on while any process holds it.
int release(std::unique_ptr<segment> record);

// The process-local view of one segment.
class handle {
 public:
  handle() = default;
  ~handle() { release(); }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;

  // Releases what is held, then creates or opens `name` and maps all of it.
  // `global` defaults to the flag of the previous acquire (true at first).
  // Fails when the mapped region is smaller than `size`: an existing segment
  // made smaller by another program cannot hold the layout.
  bool acquire(std::string_view name, std::size_t size, std::optional<bool> global = std::nullopt);
  void release();

  bool valid() const { return memory_ != nullptr; }
  void* get() const { return memory_; }
  // The usable size: the whole mapped region.
  std::size_t size() const { return size_; }
  const std::string& name() const { return name_; }
  bool global() const { return global_; }

 private:
  bool global_ = true;
  std::unique_ptr<segment> record_;
  std::string name_;
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace shm
