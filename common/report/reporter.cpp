/*
 * Runs the install reporter's delivery path. Report hands an event to a one-worker WorkerPool, or
 * to Deliver on the caller's thread once sync_mode_ is set or when no pool takes it. Deliver
 * writes the log line, then passes the event to the test sink if one is set, otherwise to the
 * reporting library. Init sets the library up before starting the worker. StartWorker and
 * StopWorker swap the pool under pool_mutex_ and stop the old one outside that lock.
 */
#include "common/report/reporter.h"

#include <nlohmann/json.hpp>

#include "foundation/logger.h"
#include "report/trovel_client.h"

namespace pellora_report {

// The mutex, condition variable, flag and queue are declared before workers_, so they are built
// before these threads start running WorkerLoop.
WorkerPool::WorkerPool(size_t workers) {
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back(&WorkerPool::WorkerLoop, this);
}

WorkerPool::~WorkerPool() { Stop(); }

bool WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock by Stop: a task taken here is run before the
    // workers end.
    if (stop_.load()) return false;
    queue_.push_back(std::move(task));
  }
  task_or_stop_.notify_one();
  return true;
}

void WorkerPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Setting the flag under mutex_ means a worker that has just checked its wait predicate cannot
    // miss the notify below.
    stop_.exchange(true);
  }
  task_or_stop_.notify_all();
  // A second Stop, such as the destructor's after an explicit Stop, skips the joining.
  std::call_once(joined_, [this] {
    for (auto& worker : workers_) {
      if (!worker.joinable()) continue;
      // Never join from a worker itself (a task that stops its own pool).
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
      } else {
        worker.join();
      }
    }
  });
}

void WorkerPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    task_or_stop_.wait(lock, [this] { return !queue_.empty() || stop_.load(); });
    // A stopped pool still runs what is queued, because the loop returns only on an empty queue;
    // this is how Stop drains.
    if (queue_.empty()) return;  // stopped with nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Destroys the task's captures before mutex_ is taken again.
    task = nullptr;
    lock.lock();
  }
}

Reporter& Reporter::Instance() {
  // Never deleted, so no destructor runs at exit while detached threads may still report.
  static Reporter* const instance = new Reporter;
  return *instance;
}

void Reporter::Init(const TrovelConfig& config, const ReportParams& static_params,
                    const param::ParamGetterMap& getters) {
  const auto given = [&static_params] { return static_params; };
  Init(config, given, getters);
}

void Reporter::Init(const TrovelConfig& config, const std::function<ReportParams()>& make_static_params,
                    const param::ParamGetterMap& getters) {
  TrovelClient::InitSDK(config);
  // Made only after InitSDK, so a factory that needs the library's user-files scope finds it in
  // place.
  TrovelClient::set_common_params(make_static_params());
  TrovelClient::set_common_param_getters(getters);
  StartWorker();
}

void Reporter::StartWorker() {
  auto fresh = std::make_shared<WorkerPool>(1);
  std::shared_ptr<WorkerPool> previous;
  {
    std::lock_guard lock(pool_mutex_);
    previous = std::exchange(pool_, std::move(fresh));
  }
  // Stopped outside pool_mutex_, because Stop waits while the old worker drains its queue.
  if (previous) previous->Stop();
}

void Reporter::Report(std::string_view event, const ReportParams& params) {
  // The worker's first task sets sync_mode_. From then on every report is delivered here on the
  // caller's thread, and those can overtake reports still queued.
  if (!sync_mode_.load()) {
    std::shared_ptr<WorkerPool> pool;
    {
      std::lock_guard lock(pool_mutex_);
      pool = pool_;
    }
    // The task copies the name and parameters, since the caller's may be gone by the time it runs.
    // A stopped pool refuses the task, and the report then falls through to direct delivery.
    if (pool && pool->Post([this, name = std::string(event), copy = params] {
          Deliver(name, copy);
          sync_mode_.exchange(true);
        })) {
      return;
    }
  }
  Deliver(std::string(event), params);
}

void Reporter::StopWorker() {
  std::shared_ptr<WorkerPool> stopped;
  {
    std::lock_guard lock(pool_mutex_);
    stopped = std::move(pool_);
  }
  // Outside the lock: the worker hands over what it still holds meanwhile.
  if (stopped) stopped->Stop();
}

void Reporter::Deliver(const std::string& event, const ReportParams& params) {
  const nlohmann::json object(params);
  // With error_handler_t::replace, invalid UTF-8 in a value is replaced in the log line instead of
  // throwing.
  Log("[report] {} {}", event, object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  {
    std::lock_guard lock(sink_mutex_);
    // The sink runs under sink_mutex_, so SetSinkForTesting waits for a delivery in progress
    // before the sink is swapped.
    if (sink_) {
      sink_(event, params);
      return;
    }
  }
  TrovelClient::Report(event, params, Trovel::kPriorityNormal);
}

void Reporter::SetSinkForTesting(Sink sink) {
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
}

}  // namespace pellora_report
