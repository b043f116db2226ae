#include "ipc/handler_threads.h"

#include <utility>

#include "foundation/caught_error.h"
#include "foundation/logger.h"
#include "foundation/thread_start.h"

namespace ipc {
namespace {

// Set on the threads this class starts (plain data: a thread_local with a
// destructor is not safe with this toolchain).
thread_local bool t_is_handler_thread = false;

// Adds `work` to a queue and drops its oldest entries while it holds more
// than the limits allow; the newest always stays, as the one most likely
// still to matter. What it drops goes to `dropped`.
template <typename Queued>
void QueueBounded(std::deque<Queued>& queue, std::size_t& queued_bytes, const HandlerQueueLimits& limits,
                  Queued work, std::deque<Queued>& dropped) {
  queued_bytes += work.bytes;
  queue.push_back(std::move(work));
  while (queue.size() > 1 && (queue.size() > limits.messages || queued_bytes > limits.bytes)) {
    queued_bytes -= queue.front().bytes;
    dropped.push_back(std::move(queue.front()));
    queue.pop_front();
  }
}

// Runs one work item; a failing handler ends only its own message.
void RunOne(std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    Log("message handler failed, {}", CaughtErrorText());
  }
  work = nullptr;
}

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
      QueueBounded(state.queue, state.queued_bytes, state.queue_limits, Queued{std::move(work), bytes}, dropped);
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
  if (TryStartDetachedThread("message handler",
                             [state = state_, work = std::move(work)]() mutable { Run(state, std::move(work)); })) {
    return true;
  }
  {
    std::lock_guard lock(state_->mutex);
    --state_->running;
  }
  state_->changed.notify_all();
  return false;
}

bool HandlerThreads::LaunchInOrder(std::function<void()> work, std::size_t bytes) {
  std::deque<Queued> dropped;  // destroyed outside the lock
  {
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    if (state.stopped) return false;
    if (state.strand_running) {
      QueueBounded(state.strand_queue, state.strand_queued_bytes, state.queue_limits, Queued{std::move(work), bytes},
                   dropped);
      if (dropped.empty()) return true;
    } else {
      state.strand_running = true;
    }
  }
  if (!dropped.empty()) {
    Log("the strand's queue full: {} waiting message(s) dropped", dropped.size());
    return true;
  }
  if (TryStartDetachedThread("message strand",
                             [state = state_, work = std::move(work)]() mutable { RunStrand(state, std::move(work)); })) {
    return true;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->strand_running = false;
  }
  state_->changed.notify_all();
  return false;
}

void HandlerThreads::Run(const std::shared_ptr<State>& state, std::function<void()> work) {
  t_is_handler_thread = true;
  for (;;) {
    RunOne(work);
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

void HandlerThreads::RunStrand(const std::shared_ptr<State>& state, std::function<void()> work) {
  t_is_handler_thread = true;
  for (;;) {
    RunOne(work);
    std::lock_guard lock(state->mutex);
    if (state->strand_queue.empty()) {
      state->strand_running = false;
      state->changed.notify_all();
      return;
    }
    work = std::move(state->strand_queue.front().work);
    state->strand_queued_bytes -= state->strand_queue.front().bytes;
    state->strand_queue.pop_front();
  }
}

void HandlerThreads::Stop() {
  std::deque<Queued> dropped, dropped_in_order;
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    dropped.swap(state_->queue);
    state_->queued_bytes = 0;
    dropped_in_order.swap(state_->strand_queue);
    state_->strand_queued_bytes = 0;
  }
  state_->changed.notify_all();
}

bool HandlerThreads::stopped() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

bool HandlerThreads::WaitIdle(std::chrono::milliseconds timeout) {
  const std::size_t own = t_is_handler_thread ? 1 : 0;
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout,
                                  [&] { return state_->running + (state_->strand_running ? 1 : 0) <= own; });
}

std::size_t HandlerThreads::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running + (state_->strand_running ? 1 : 0);
}

std::size_t HandlerThreads::queued() const {
  std::lock_guard lock(state_->mutex);
  return state_->queue.size() + state_->strand_queue.size();
}

}  // namespace ipc
