// The reporting library's transport manager: uploads the stored events on
// its own threads. The installer stops it last in its shutdown; the upload
// machinery is not part of this build yet, so stopping finds nothing running.
#pragma once

#include <atomic>

class TransportMgr {
 public:
  static TransportMgr& Instance();
  // Waits for queued uploads (bounded) and ends the transport's threads;
  // harmless when the library was never initialised.
  void Stop();

  // Set while the transport runs; uploads wait less once it is cleared.
  bool running() const { return running_.load(); }

  TransportMgr(const TransportMgr&) = delete;
  TransportMgr& operator=(const TransportMgr&) = delete;

 private:
  TransportMgr() = default;
  std::atomic<bool> running_{false};
  bool stopped_ = false;
};
