#include "ipc/handler_threads.h"

#include <system_error>
#include <thread>
#include <utility>

#include "foundation/caught_error.h"
#include "foundation/logger.h"

namespace ipc {
namespace {

// Set on the threads this class starts (plain data: a thread_local with a
// destructor is not safe with this toolchain).
thread_local bool t_is_handler_thread = false;

}  // namespace

HandlerThreads::HandlerThreads(std::size_t limit) : state_(std::make_shared<State>()) {
  state_->limit = limit == 0 ? 1 : limit;
}

bool HandlerThreads::Launch(std::function<void()> work) {
  {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->stopped || state_->running < state_->limit; });
    if (state_->stopped) return false;
    ++state_->running;
  }
  auto finish = [state = state_] {
    {
      std::lock_guard lock(state->mutex);
      --state->running;
    }
    state->changed.notify_all();
  };
  try {
    std::thread([work = std::move(work), finish] {
      t_is_handler_thread = true;
      try {
        work();
      } catch (...) {
        // A failing handler ends only its own message.
        Log("message handler failed, {}", CaughtErrorText());
      }
      finish();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    finish();
    return false;
  }
}

void HandlerThreads::Stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
  }
  state_->changed.notify_all();
}

bool HandlerThreads::WaitIdle(std::chrono::milliseconds timeout) {
  const std::size_t own = t_is_handler_thread ? 1 : 0;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->running <= own; });
}

std::size_t HandlerThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

}  // namespace ipc
