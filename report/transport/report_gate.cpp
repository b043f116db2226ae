#include "report/transport/report_gate.h"

#include <chrono>

namespace Trovel {

ReportGate& ReportGate::Instance() {
  // Never destroyed: threads of the host may report while the process exits.
  static ReportGate* const gate = new ReportGate;
  return *gate;
}

bool ReportGate::Enter() {
  if (closed_.load()) return false;
  // Counted before the second check: a closing gate either sees this report
  // inside or the report sees the gate closed.
  inside_.fetch_add(1);
  if (!closed_.load()) return true;
  Leave();
  return false;
}

void ReportGate::Leave() {
  if (inside_.fetch_sub(1) != 1 || !closer_waiting_.load()) return;
  // The last one out while the stop waits: the lock orders this wake after
  // the closer's check. Reports turned away later touch no lock.
  std::lock_guard lock(mutex_);
  left_.notify_all();
}

bool ReportGate::Close(DWORD wait_ms) {
  std::unique_lock lock(mutex_);
  closed_.store(true);
  closer_waiting_.store(true);
  const auto empty = [this] { return inside_.load() == 0; };
  bool left = true;
  if (wait_ms == INFINITE) {
    left_.wait(lock, empty);
  } else {
    left = left_.wait_for(lock, std::chrono::milliseconds(wait_ms), empty);
  }
  closer_waiting_.store(false);
  return left;
}

}  // namespace Trovel
