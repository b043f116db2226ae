// The door of the host's reporting threads into the library. A report
// does file work (the log-id counter in the INI files) and hands its event
// to the transport; a thread that the process's exit ends in the middle of
// such work can leave a lock of the system behind that the exit itself then
// waits for without end. So the transport's stop closes the door: later
// reports return at once, doing nothing, and the stop waits for the reports
// already inside to leave.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace Trovel {

class ReportGate {
 public:
  // The process's gate, open until the transport's stop.
  static ReportGate& Instance();

  ReportGate() = default;
  ReportGate(const ReportGate&) = delete;
  ReportGate& operator=(const ReportGate&) = delete;

  // True when the caller may report; it then calls Leave when done.
  bool Enter();
  void Leave();

  // Takes no more reports and waits up to `wait_ms` for those inside to
  // leave; true when none is left inside.
  bool Close(DWORD wait_ms);

 private:
  std::atomic<int> inside_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> closer_waiting_{false};
  std::mutex mutex_;
  std::condition_variable left_;
};

// Enters the process's gate for one report and leaves it at the end of the
// scope.
class ReportPass {
 public:
  ReportPass() : entered_(ReportGate::Instance().Enter()) {}
  ~ReportPass() {
    if (entered_) ReportGate::Instance().Leave();
  }
  ReportPass(const ReportPass&) = delete;
  ReportPass& operator=(const ReportPass&) = delete;

  bool entered() const { return entered_; }

 private:
  const bool entered_;
};

}  // namespace Trovel
