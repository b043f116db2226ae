// When a diagnosis starts: at most one per minute, each under the names of
// its start time, so the note on the clipboard always names a diagnosis that
// was started (the one running or last made while the minute lasts).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class DiagnosisScheduler {
 public:
  // 100-ns ticks since 1970-01-01 UTC (SystemTimeTicks).
  using Clock = std::function<int64_t()>;
  // Starts the collection and upload of one diagnosis; false when it could
  // not be started.
  using Launch = std::function<bool(const std::string& remote_path, const std::wstring& archive_path)>;

  inline static constexpr int64_t kMinTicksBetweenStarts = 600'000'000;  // 60 s

  DiagnosisScheduler(Clock clock, Launch launch) : clock_(std::move(clock)), launch_(std::move(launch)) {}

  // Starts a diagnosis named by the current time T (remote path
  // BuildDiagnosisRemotePath(T), archive "PelloraDiagnosis-T.7z" in the
  // folder "PelloraDiagnosis-T" of the product's temporary folder, named by
  // the path "PelloraDiagnosis-T.7z" there) and returns its remote path. Less than 60 s
  // after the last start, starts nothing and returns the last one's remote
  // path. When nothing can be started, returns the last one's remote path,
  // or empty text when there is none.
  std::string Start();

  // Replaces how diagnoses are started (tests).
  void SetLaunch(Launch launch);

 private:
  std::mutex mutex_;
  Clock clock_;
  Launch launch_;
  int64_t last_start_ = 0;
  std::string last_remote_path_;
};
