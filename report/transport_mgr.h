// The reporting library's transport: moves every reported event from the
// reporting threads to the collection service. Its own thread records new
// events in the event store, reloads stored ones by their back-off, keeps at
// most one request per upload worker in flight and acts on each attempt's
// outcome: a success deletes the stored event, a failure is retried at once
// up to the third attempt and then left to the store's back-off. Reporting
// threads and workers only append to two short-locked lists; everything
// else happens on the transport thread. Stored events are loaded first when
// the transport starts, and again as soon as there is room while loads come
// back full. The stop drains the queues for at most the configured time,
// also sending the stored events it has not tried yet, then keeps what is
// left in the store.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "report/utils/win_handle.h"

namespace Trovel {
class RequestStorage;
class TrovelRequest;
}  // namespace Trovel

class TransportMgr {
 public:
  static TransportMgr& Instance();

  // Starts the transport thread and the upload workers; returns once the
  // thread has opened the event store or given up on it. Only the first
  // call of a process does anything.
  void Start();
  // Waits up to the configured stop time-out for the queues to drain, closes
  // the reporting threads' gate, then ends the transport and its workers;
  // uploads still under way are abandoned and their events stay in the store
  // for a later run. Harmless when the transport never started; a second
  // call returns at once.
  void Stop();

  // Set while the transport runs; uploads wait less once it is cleared.
  bool running() const { return running_.load(); }

  // From the reporting threads: an event to store and send.
  void AddNewRequest(std::shared_ptr<Trovel::TrovelRequest> request);
  // From the upload workers: the outcome of one attempt.
  void OnRequestSucceed(std::shared_ptr<Trovel::TrovelRequest> request);
  void OnRequestFailed(std::shared_ptr<Trovel::TrovelRequest> request);

  // Signalled when the stop has waited long enough: uploads under way give
  // up at once.
  HANDLE uploads_cancelled() const { return uploads_cancelled_.get(); }

  ~TransportMgr();
  TransportMgr(const TransportMgr&) = delete;
  TransportMgr& operator=(const TransportMgr&) = delete;

 private:
  using RequestPtr = std::shared_ptr<Trovel::TrovelRequest>;

  TransportMgr();

  void StopOnce();
  void Run();
  void InitDB();
  void SaveNewRequests();
  void LoadPendingRequests();
  // While stopping with nothing else to send: stored events this process
  // has not given up on.
  void LoadUntriedStoredRequests();
  void DispatchRequest(const RequestPtr& request);
  void RemoveRunningRequest(const RequestPtr& request);
  void HandleSucceededRequest(const RequestPtr& request);
  void HandleFailedRequest(const RequestPtr& request);
  void StoreLeftoverRequests();
  void PostTask(std::function<void()> task);
  // Between rounds: the pause while running; while stopping, only until a
  // worker posts an outcome or a report arrives.
  void WaitForNextRound();

  std::atomic<bool> db_ready_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> exit_requested_{false};
  Trovel::KernelHandle drained_event_;
  Trovel::KernelHandle uploads_cancelled_;
  std::thread main_thread_;
  std::mutex task_mutex_;
  std::mutex new_mutex_;
  std::deque<std::function<void()>> tasks_;
  std::deque<RequestPtr> new_requests_;
  std::deque<RequestPtr> pending_requests_;
  std::list<RequestPtr> inflight_requests_;
  std::shared_ptr<Trovel::RequestStorage> storage_;
  // Transport thread only: when stored events may be loaded next (at once
  // when unset).
  std::optional<std::chrono::steady_clock::time_point> next_load_;
  // The last load was full: more stored events may wait.
  bool more_stored_ = false;
  // Rows this process released to the back-off after their attempts in a
  // row: the loads that follow a full one and the stop's loads leave them.
  std::set<int64_t> given_up_rows_;

  // Wakes the transport thread early; also tells Start the store is ready.
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool work_posted_ = false;
};
