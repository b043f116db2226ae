#include "report/transport_mgr.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "report/log/log_record.h"
#include "report/request/trovel_request.h"
#include "report/storage/request_storage.h"
#include "report/transport/report_gate.h"
#include "report/transport/thread_pool.h"
#include "report/trovel_config.h"
#include "report/upload/host_lookup.h"

namespace {

using Clock = std::chrono::steady_clock;
using Trovel::kLogError;

// A round while running; outcomes and new events wait for the next one.
constexpr auto kRoundPause = std::chrono::milliseconds(300);
// While stopping a round follows each outcome or report at once; this only
// bounds a wait in which nothing arrives.
constexpr auto kStoppingPause = std::chrono::milliseconds(100);
// A stored event's request gets this many attempts in a row.
constexpr uint32_t kAttemptsInARow = 3;
// While running, stored events are loaded at the start and then once in
// this time when there is room for them; after a full load, the rest of
// those not yet tried follow as soon as there is room.
constexpr auto kLoadInterval = std::chrono::seconds(5);
// How long the stop waits for reports under way: a report takes a few
// milliseconds, unless a parameter getter of the host hangs.
constexpr DWORD kReportsLeaveWaitMs = 2000;
// How long the stop waits for host-name lookups its uploads left running.
constexpr DWORD kLookupsEndWaitMs = 1000;

}  // namespace

TransportMgr& TransportMgr::Instance() {
  // Never destroyed: threads that the host leaves running may report while
  // the process exits. A transport that its host did not stop is stopped at
  // exit, as the host's stop would.
  static TransportMgr* const instance = [] {
    auto* transport = new TransportMgr;
    std::atexit([] { Instance().Stop(); });
    return transport;
  }();
  return *instance;
}

TransportMgr::TransportMgr()
    : drained_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      uploads_cancelled_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

TransportMgr::~TransportMgr() { StopOnce(); }

void TransportMgr::Start() {
  if (stopped_ || running_.exchange(true)) return;
  try {
    main_thread_ = std::thread(&TransportMgr::Run, this);
  } catch (const std::system_error& error) {
    TROVEL_LOG(kLogError) << "transport thread failed: " << error.what();
    running_ = false;
    return;
  }
  Trovel::ThreadPool::Instance().Start(Trovel::TransportWorkerCount());
  std::unique_lock lock(wake_mutex_);
  wake_.wait(lock, [this] { return db_ready_.load(); });
}

void TransportMgr::Stop() {
  if (stopped_) return;
  StopOnce();
}

void TransportMgr::StopOnce() {
  if (stopped_) return;
  {
    std::lock_guard lock(wake_mutex_);
    running_ = false;
  }
  wake_.notify_all();
  const int32_t timeout = Trovel::LibraryConfig().stop_timeout_ms;
  WaitForSingleObject(drained_event_.get(), timeout > 0 ? static_cast<DWORD>(timeout) : 0);
  // Reports from now on would never be sent; those under way hand their
  // events over and are stored with what is left below.
  Trovel::ReportGate::Instance().Close(kReportsLeaveWaitMs);
  {
    std::lock_guard lock(wake_mutex_);
    exit_requested_ = true;
  }
  SetEvent(uploads_cancelled_.get());
  wake_.notify_all();
  if (main_thread_.joinable()) {
    if (main_thread_.get_id() == std::this_thread::get_id()) {
      main_thread_.detach();
    } else {
      main_thread_.join();
    }
  }
  Trovel::ThreadPool::Instance().Stop();
  Trovel::WaitForLookupThreads(kLookupsEndWaitMs);
  stopped_ = true;
}

void TransportMgr::AddNewRequest(std::shared_ptr<Trovel::TrovelRequest> request) {
  {
    std::lock_guard lock(new_mutex_);
    new_requests_.push_back(std::move(request));
  }
  {
    std::lock_guard lock(wake_mutex_);
    work_posted_ = true;
  }
  wake_.notify_all();
}

void TransportMgr::OnRequestSucceed(std::shared_ptr<Trovel::TrovelRequest> request) {
  PostTask([this, request = std::move(request)] { HandleSucceededRequest(request); });
}

void TransportMgr::OnRequestFailed(std::shared_ptr<Trovel::TrovelRequest> request) {
  PostTask([this, request = std::move(request)] { HandleFailedRequest(request); });
}

void TransportMgr::PostTask(std::function<void()> task) {
  {
    std::lock_guard lock(task_mutex_);
    tasks_.push_back(std::move(task));
  }
  {
    std::lock_guard lock(wake_mutex_);
    work_posted_ = true;
  }
  wake_.notify_all();
}

void TransportMgr::Run() {
  InitDB();
  const size_t workers = static_cast<size_t>(Trovel::TransportWorkerCount());
  do {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(task_mutex_);
      tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
    SaveNewRequests();
    if (running_) {
      LoadPendingRequests();
    } else if (pending_requests_.empty() && inflight_requests_.empty()) {
      // This process may be the only one for a long time, and a short one:
      // what earlier runs left goes out within its stop too.
      LoadUntriedStoredRequests();
      if (pending_requests_.empty()) {
        SetEvent(drained_event_.get());
        break;
      }
    }
    while (!pending_requests_.empty() && inflight_requests_.size() < workers) {
      RequestPtr request = std::move(pending_requests_.front());
      pending_requests_.pop_front();
      inflight_requests_.push_back(request);
      DispatchRequest(request);
    }
    WaitForNextRound();
  } while (!exit_requested_);
  StoreLeftoverRequests();
}

void TransportMgr::WaitForNextRound() {
  std::unique_lock lock(wake_mutex_);
  if (running_) {
    wake_.wait_for(lock, kRoundPause, [this] { return !running_; });
    return;
  }
  wake_.wait_for(lock, kStoppingPause, [this] { return work_posted_ || exit_requested_; });
  work_posted_ = false;
}

void TransportMgr::InitDB() {
  const TrovelConfig& config = Trovel::LibraryConfig();
  if (config.enable_storage) {
    storage_ = std::make_shared<Trovel::RequestStorage>();
    if (!storage_->Init(config.db_path, config)) {
      TROVEL_LOG(kLogError) << "Storage init failed";
      storage_.reset();
    }
  }
  {
    std::lock_guard lock(wake_mutex_);
    db_ready_ = true;
  }
  wake_.notify_all();
}

void TransportMgr::SaveNewRequests() {
  std::deque<RequestPtr> taken;
  {
    std::lock_guard lock(new_mutex_);
    taken.swap(new_requests_);
  }
  for (RequestPtr& request : taken) {
    if (storage_) {
      int64_t row_id = 0;
      storage_->RecordRequest(*request, 1, row_id);
      request->row_id = row_id;
    }
    pending_requests_.push_back(std::move(request));
  }
}

void TransportMgr::LoadPendingRequests() {
  if (!storage_) return;
  const size_t workers = static_cast<size_t>(Trovel::TransportWorkerCount());
  if (pending_requests_.size() + inflight_requests_.size() >= workers) return;
  const Clock::time_point now = Clock::now();
  std::vector<RequestPtr> loaded;
  if (!next_load_ || now >= *next_load_) {
    next_load_ = now + kLoadInterval;
    loaded = storage_->LoadPendingRequests();
  } else if (more_stored_) {
    // A full load left more behind: those this process has not tried yet
    // follow as soon as there is room, so a short run sends them too.
    loaded = storage_->LoadRequestsOtherThan(given_up_rows_);
  } else {
    return;
  }
  more_stored_ = loaded.size() >= static_cast<size_t>(Trovel::kLoadLimit);
  for (RequestPtr& request : loaded) pending_requests_.push_back(std::move(request));
}

void TransportMgr::LoadUntriedStoredRequests() {
  if (!storage_) return;
  // Loading the rows this process gave up on again would only repeat their
  // failure until the stop's bound.
  for (RequestPtr& request : storage_->LoadRequestsOtherThan(given_up_rows_)) {
    pending_requests_.push_back(std::move(request));
  }
}

void TransportMgr::DispatchRequest(const RequestPtr& request) {
  Trovel::ThreadPool::Instance().Push([request] { request->Run(); });
}

void TransportMgr::RemoveRunningRequest(const RequestPtr& request) {
  // The request itself: requests that were never stored all have row id 0.
  for (auto it = inflight_requests_.begin(); it != inflight_requests_.end(); ++it) {
    if (*it == request) {
      inflight_requests_.erase(it);
      return;
    }
  }
}

void TransportMgr::HandleSucceededRequest(const RequestPtr& request) {
  if (storage_) storage_->DeleteRequest(request->row_id);
  RemoveRunningRequest(request);
  utils::LogRequest("Request_Succeed", *request);
}

void TransportMgr::HandleFailedRequest(const RequestPtr& request) {
  // Read before the request goes back to a worker, which counts its next
  // attempt in it.
  const uint32_t attempts = request->attempts;
  // The next upload tells the service how many attempts came before it.
  request->params["report_count"] = std::to_string(attempts);
  request->Pack();
  if (attempts < kAttemptsInARow) {
    if (storage_) storage_->UpdateRequest(*request);
    DispatchRequest(request);
  } else {
    RemoveRunningRequest(request);
    if (storage_ && storage_->UpdateFailedRequest(*request)) given_up_rows_.insert(request->row_id);
  }
  utils::LogRequest("Request_Failed", *request, attempts);
}

void TransportMgr::StoreLeftoverRequests() {
  std::deque<RequestPtr> taken;
  {
    std::lock_guard lock(new_mutex_);
    taken.swap(new_requests_);
  }
  if (!storage_) return;
  for (RequestPtr& request : taken) {
    int64_t row_id = 0;
    storage_->RecordRequest(*request, 0, row_id);
    request->row_id = row_id;
  }
}
