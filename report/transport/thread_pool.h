// The upload workers: a first-in, first-out queue of tasks run by a fixed
// number of threads, each of which starts Windows Sockets for the uploads it
// runs. Stopping drops the tasks still queued; a worker finishes the task it
// is running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Trovel {

class ThreadPool {
 public:
  // The process's pool, made on first use.
  static ThreadPool& Instance();

  ThreadPool() = default;
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Stops the running workers, then starts `workers` new ones.
  void Start(int workers);
  void Push(std::function<void()> task);
  // Wakes every worker and joins them.
  void Stop();

  // False from the moment a stop begins.
  bool started() const { return started_; }

 private:
  void WorkerLoop();
  bool PopTask(std::function<void()>& task);

  std::vector<std::thread> workers_;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::deque<std::function<void()>> tasks_;
  std::mutex start_mutex_;
  std::atomic<bool> started_{false};
};

// The number of upload workers for a processor count: 4 above 3, 3 for 3,
// else 2.
int WorkerCountFor(unsigned processors);

// The process's worker count, fixed from the system's processor count.
int TransportWorkerCount();

}  // namespace Trovel
