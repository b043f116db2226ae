// Starting a thread where the system may refuse one (std::thread throws
// std::system_error when no thread can be made): the refusal is caught here
// and logged, so the caller fails only the work that thread was for instead
// of ending the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// The thread running `body`, or nothing when the system refuses one; the
// log line names `purpose`.
std::optional<std::thread> TryStartThread(std::string_view purpose, std::function<void()> body);
// The same, the thread detached; false when refused.
bool TryStartDetachedThread(std::string_view purpose, std::function<void()> body);

// For tests: while it lives, the starts whose purpose `refuse` picks fail as
// a refused thread does.
class ThreadRefusalForTesting {
 public:
  explicit ThreadRefusalForTesting(std::function<bool(std::string_view purpose)> refuse);
  ~ThreadRefusalForTesting();
  ThreadRefusalForTesting(const ThreadRefusalForTesting&) = delete;
  ThreadRefusalForTesting& operator=(const ThreadRefusalForTesting&) = delete;
};
