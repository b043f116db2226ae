// The install reporter: the one object through which every part of the
// installer reports an event. After start-up the first reports go through
// its worker thread; once the worker has delivered one, later reports are
// delivered on the caller's thread. Until the event-reporting library is
// linked in, delivering an event writes it to the log as one line
// ("[report] <name> <parameters as JSON>"); tests can observe events through
// a sink.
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

namespace pellora_report {

using ReportParams = std::map<std::string, std::string>;

// A first-in, first-out task queue with worker threads; destroying it runs
// what is still queued, then joins the workers.
class WorkerPool {
 public:
  explicit WorkerPool(size_t workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

 private:
  void WorkerLoop();

  std::mutex mutex_;
  std::condition_variable task_or_stop_;
  std::atomic<bool> stop_{false};
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
};

class Reporter {
 public:
  using Sink = std::function<void(const std::string& event, const ReportParams& params)>;

  static Reporter& Instance();

  // Starts the worker; a previous worker is drained and joined afterwards.
  void Init();
  // Never fails towards the caller; callable from any thread.
  void Report(std::string_view event, const ReportParams& params);
  // Takes the worker out and stops it after it has delivered what it holds.
  void StopWorker();

  // Tests observe delivered events here; an empty sink removes it.
  void SetSinkForTesting(Sink sink);

  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

 private:
  Reporter() = default;
  void Deliver(const std::string& event, const ReportParams& params);

  std::atomic<bool> sync_mode_{false};
  // Guards the worker's presence: detached threads may still report while
  // the shutdown takes the worker away.
  std::mutex pool_mutex_;
  std::unique_ptr<WorkerPool> pool_;
  std::mutex sink_mutex_;
  Sink sink_;
};

}  // namespace pellora_report
