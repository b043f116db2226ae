#include "common/report/reporter.h"

#include <nlohmann/json.hpp>

#include "foundation/logger.h"

namespace pellora_report {

WorkerPool::WorkerPool(size_t workers) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back(&WorkerPool::WorkerLoop, this);
}

WorkerPool::~WorkerPool() {
  stop_.exchange(true);
  {
    std::lock_guard lock(mutex_);
  }
  task_or_stop_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  task_or_stop_.notify_one();
}

void WorkerPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    task_or_stop_.wait(lock, [this] { return !queue_.empty() || stop_.load(); });
    if (queue_.empty()) return;  // stopped with nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

Reporter& Reporter::Instance() {
  // Never destroyed: detached threads may still report while the process
  // exits; the shutdown sequence has stopped the worker by then.
  static Reporter* instance = new Reporter;
  return *instance;
}

void Reporter::Init() {
  auto fresh = std::make_unique<WorkerPool>(1);
  std::unique_ptr<WorkerPool> previous;
  {
    std::lock_guard lock(pool_mutex_);
    previous = std::exchange(pool_, std::move(fresh));
  }
}

void Reporter::Report(std::string_view event, const ReportParams& params) {
  if (!sync_mode_.load()) {
    std::lock_guard lock(pool_mutex_);
    if (pool_) {
      pool_->Post([this, name = std::string(event), copy = params] {
        Deliver(name, copy);
        sync_mode_.exchange(true);
      });
      return;
    }
  }
  Deliver(std::string(event), params);
}

void Reporter::StopWorker() {
  std::unique_ptr<WorkerPool> stopped;
  {
    std::lock_guard lock(pool_mutex_);
    stopped = std::move(pool_);
  }
  // Destroyed outside the lock: the worker delivers what it still holds.
}

void Reporter::Deliver(const std::string& event, const ReportParams& params) {
  {
    std::lock_guard lock(sink_mutex_);
    if (sink_) sink_(event, params);
  }
  const nlohmann::json object(params);
  Log("[report] {} {}", event, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reporter::SetSinkForTesting(Sink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

}  // namespace pellora_report
