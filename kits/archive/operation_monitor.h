// What one extraction or archive creation shares between its callbacks and
// the plug-in's threads: the caller's progress callback, whether the caller
// cancelled, and the first failure, which becomes the operation's result.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "kits/archive/archive_result.h"

namespace archive {

class OperationMonitor {
 public:
  explicit OperationMonitor(const ProgressCallback& progress) : progress_(progress) {}

  void SetTotal(uint64_t total);
  // Reports progress; E_ABORT once the caller has cancelled.
  HRESULT SetCompleted(uint64_t completed);
  bool cancelled() const;

  // Keeps the first failure only: later ones are its consequences.
  void Fail(HRESULT code, std::string message);
  std::optional<ArchiveResult> failure() const;

  // The result for an operation whose plug-in call returned `code`.
  ArchiveResult Finish(HRESULT code, const std::string& what) const;

 private:
  const ProgressCallback& progress_;
  mutable std::mutex mutex_;
  uint64_t total_ = 0;
  bool cancelled_ = false;
  std::optional<ArchiveResult> failure_;
};

// Runs the body of a callback method: nothing may throw into the plug-in,
// so an exception becomes the operation's failure and an error code.
template <typename Body>
HRESULT Guarded(OperationMonitor& monitor, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    monitor.Fail(E_OUTOFMEMORY, "out of memory");
    return E_OUTOFMEMORY;
  } catch (...) {
    monitor.Fail(E_UNEXPECTED, "unexpected error");
    return E_UNEXPECTED;
  }
}

}  // namespace archive
