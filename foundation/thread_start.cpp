#include "foundation/thread_start.h"

#include <mutex>
#include <system_error>

#include "foundation/logger.h"

namespace {

struct Refusal {
  std::mutex mutex;
  std::function<bool(std::string_view)> refuse;
};

Refusal& TestRefusal() {
  static Refusal* const refusal = new Refusal;  // thread starts may come while the process exits
  return *refusal;
}

bool RefusedForTesting(std::string_view purpose) {
  Refusal& refusal = TestRefusal();
  std::lock_guard lock(refusal.mutex);
  return refusal.refuse && refusal.refuse(purpose);
}

}  // namespace

std::optional<std::thread> TryStartThread(std::string_view purpose, std::function<void()> body) {
  try {
    if (RefusedForTesting(purpose)) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  } catch (const std::system_error& error) {
    Log("no thread for the {}: {}", purpose, error.what());
    return std::nullopt;
  }
}

bool TryStartDetachedThread(std::string_view purpose, std::function<void()> body) {
  std::optional<std::thread> thread = TryStartThread(purpose, std::move(body));
  if (!thread) return false;
  thread->detach();
  return true;
}

ThreadRefusalForTesting::ThreadRefusalForTesting(std::function<bool(std::string_view purpose)> refuse) {
  Refusal& refusal = TestRefusal();
  std::lock_guard lock(refusal.mutex);
  refusal.refuse = std::move(refuse);
}

ThreadRefusalForTesting::~ThreadRefusalForTesting() {
  Refusal& refusal = TestRefusal();
  std::lock_guard lock(refusal.mutex);
  refusal.refuse = nullptr;
}
