/*
 * Keeps one operation's shared state behind a single mutex, so callbacks on the plug-in's threads
 * and the caller can use it at once. Once the progress callback answers false or throws, every
 * later report returns E_ABORT. Finish prefers the first failure, then cancellation, then the
 * plug-in's own code.
 */
#include "kits/archive/operation_monitor.h"

namespace archive {

void OperationMonitor::SetTotal(uint64_t total) {
  std::lock_guard lock(mutex_);
  total_ = total;
}

HRESULT OperationMonitor::SetCompleted(uint64_t completed) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return E_ABORT;
  if (!progress_) return S_OK;
  try {
    // Called under the lock, so reports from several threads reach the callback one at a time.
    cancelled_ = !progress_(completed, total_);
  } catch (...) {
    // The callback must not throw into the plug-in; treat it as a stop.
    if (!failure_) failure_ = ArchiveResult{E_UNEXPECTED, "progress callback failed"};
    cancelled_ = true;
  }
  return cancelled_ ? E_ABORT : S_OK;
}

bool OperationMonitor::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void OperationMonitor::Fail(HRESULT code, std::string message) {
  std::lock_guard lock(mutex_);
  if (!failure_) failure_ = ArchiveResult{code, std::move(message)};
}

std::optional<ArchiveResult> OperationMonitor::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

ArchiveResult OperationMonitor::Finish(HRESULT code, const std::string& what) const {
  std::lock_guard lock(mutex_);
  if (failure_) return *failure_;
  if (cancelled_) return {E_ABORT, what + " cancelled"};
  // S_FALSE is a success code, so it becomes E_FAIL.
  if (code != S_OK) return {code == S_FALSE ? E_FAIL : code, what + " failed"};
  return {};
}

}  // namespace archive
