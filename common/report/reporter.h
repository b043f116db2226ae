// The install reporter: the one object through which every part of the
// installer reports an event to the reporting library. After start-up the
// first reports go through its worker thread; once the worker has handed one
// to the library, later reports call the library on the caller's thread. Each
// report also leaves one line in the installer's log ("[report] <name>
// <parameters as JSON>", the caller's parameters only); tests can take the
// events through a sink instead of the library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report/trovel_config.h"
#include "report/trovel_types.h"

namespace pellora_report {

using ReportParams = std::map<std::string, std::string>;

// A first-in, first-out task queue with worker threads. Stopping it runs
// what is still queued, then joins the workers; a stopped pool refuses new
// tasks.
class WorkerPool {
 public:
  explicit WorkerPool(size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the pool is stopping or stopped: the task was not taken.
  bool Post(std::function<void()> task);
  // Drains the queue and joins the workers; later calls return at once.
  void Stop();

 private:
  void WorkerLoop();

  std::mutex mutex_;
  std::condition_variable task_or_stop_;
  std::atomic<bool> stop_{false};
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::once_flag joined_;
};

class Reporter {
 public:
  using Sink = std::function<void(const std::string& event, const ReportParams& params)>;

  // Lives to the end of the process: detached threads may report while the
  // process exits.
  static Reporter& Instance();

  // Sets the library up (configuration, the static parameters as its common
  // parameters, the getters), then starts the worker. Runs at start-up before
  // any other thread reports.
  void Init(const TrovelConfig& config, const ReportParams& static_params, const param::ParamGetterMap& getters);
  // The same, with the static parameters made only once the library is set
  // up: making them may ask for the device identifier, whose profile the
  // library works on inside the configuration's user-files scope.
  void Init(const TrovelConfig& config, const std::function<ReportParams()>& make_static_params,
            const param::ParamGetterMap& getters);
  // Init's last step alone: a new worker replaces the previous one, which is
  // drained and joined afterwards.
  void StartWorker();
  // Never fails towards the caller; callable from any thread, at any time.
  void Report(std::string_view event, const ReportParams& params);
  // Takes the worker out and stops it after it has handed over what it
  // holds; later reports go to the library on the caller's thread.
  void StopWorker();

  // Tests take the events here instead of the library; an empty sink
  // restores the library.
  void SetSinkForTesting(Sink sink);

  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

 private:
  Reporter() = default;
  void Deliver(const std::string& event, const ReportParams& params);

  std::atomic<bool> sync_mode_{false};
  // The worker is shared: a report that took it keeps it alive while the
  // shutdown stops it, and a stopped worker refuses the task.
  std::mutex pool_mutex_;
  std::shared_ptr<WorkerPool> pool_;
  std::mutex sink_mutex_;
  Sink sink_;
};

}  // namespace pellora_report
