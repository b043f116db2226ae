#include "report/transport/thread_pool.h"

#include <winsock2.h>

#include <system_error>

namespace Trovel {
namespace {

constexpr WORD kWinsockVersion = 0x0102;

}  // namespace

ThreadPool& ThreadPool::Instance() {
  // Never destroyed, like the transport that stops it.
  static ThreadPool* const pool = new ThreadPool;
  return *pool;
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Start(int workers) {
  Stop();
  std::lock_guard start_lock(start_mutex_);
  if (started_) return;
  started_ = true;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  try {
    for (int i = 0; i < workers; ++i) workers_.emplace_back(&ThreadPool::WorkerLoop, this);
  } catch (const std::system_error&) {
    // The workers that started carry the uploads.
  }
}

void ThreadPool::Push(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  condition_.notify_one();
}

void ThreadPool::Stop() {
  std::lock_guard start_lock(start_mutex_);
  if (!started_) return;
  started_ = false;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  condition_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
}

void ThreadPool::WorkerLoop() {
  WSADATA wsa;
  const bool winsock = WSAStartup(kWinsockVersion, &wsa) == 0;
  for (;;) {
    std::function<void()> task;
    if (!PopTask(task) || !started_) break;
    task();
  }
  if (winsock) WSACleanup();
}

bool ThreadPool::PopTask(std::function<void()>& task) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return false;
    if (!tasks_.empty()) {
      task = std::move(tasks_.front());
      tasks_.pop_front();
      return true;
    }
    condition_.wait(lock);
  }
}

int WorkerCountFor(unsigned processors) {
  if (processors > 3) return 4;
  if (processors == 3) return 3;
  return 2;
}

int TransportWorkerCount() {
  static const int count = WorkerCountFor(std::thread::hardware_concurrency());
  return count;
}

}  // namespace Trovel
