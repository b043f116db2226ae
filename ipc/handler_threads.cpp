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

HandlerThreads::HandlerThreads(std::size_t limit, HandlerQueueLimits queue) : state_(std::make_shared<State>()) {
  state_->limit = limit == 0 ? 1 : limit;
  state_->queue_limits = queue;
}

bool HandlerThreads::Launch(std::function<void()> work, std::size_t bytes) {
  std::deque<Queued> dropped;  // destroyed outside the lock
  bool queued = false;
  std::size_t left_waiting = 0;
  {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    if (state.stopped) return false;
    if (state.running < state.limit) {
      ++state.running;
    } else {
      queued = true;
      state.queue.push_back({std::move(work), bytes});
      state.queued_bytes += bytes;
      // The newest message always stays: it is the one most likely still
      // to matter.
      while (state.queue.size() > 1 && (state.queue.size() > state.queue_limits.messages ||
                                        state.queued_bytes > state.queue_limits.bytes)) {
        state.queued_bytes -= state.queue.front().bytes;
        dropped.push_back(std::move(state.queue.front()));
        state.queue.pop_front();
      }
      left_waiting = state.queue.size();
    }
  }
  if (queued) {
    if (!dropped.empty()) {
      Log("all {} handler threads busy and their queue full: {} waiting message(s) dropped, {} left waiting",
          state_->limit, dropped.size(), left_waiting);
    }
    return true;
  }
  try {
    std::thread([state = state_, work = std::move(work)]() mutable { Run(state, std::move(work)); }).detach();
    return true;
  } catch (const std::system_error&) {
    {
      std::lock_guard lock(state_->mutex);
      --state_->running;
    }
    state_->changed.notify_all();
    return false;
  }
}

void HandlerThreads::Run(const std::shared_ptr<State>& state, std::function<void()> work) {
  t_is_handler_thread = true;
  for (;;) {
    try {
      work();
    } catch (...) {
      // A failing handler ends only its own message.
      Log("message handler failed, {}", CaughtErrorText());
    }
    work = nullptr;
    std::lock_guard lock(state->mutex);
    if (state->queue.empty()) {
      --state->running;
      state->changed.notify_all();
      return;
    }
    work = std::move(state->queue.front().work);
    state->queued_bytes -= state->queue.front().bytes;
    state->queue.pop_front();
  }
}

void HandlerThreads::Stop() {
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    dropped.swap(state_->queue);
    state_->queued_bytes = 0;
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

std::size_t HandlerThreads::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size();
}

}  // namespace ipc
