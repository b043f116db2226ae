// Names, counts and time limits of the fresh-install job's download stage,
// grouped by concern: the machine-wide install marker, the archive files,
// the download attempts and their progress, the stall recovery and the
// question to a download-only installer.
#pragma once

#include <chrono>
#include <cstdint>

namespace install_constants {

// Install actions: what the run does (the install-action option).
inline constexpr int32_t kDownloadAndInstall = 0;
inline constexpr int32_t kDownloadOnly = 1;
inline constexpr int32_t kInstallOnly = 2;

// The marker that an install runs: the named mutex "{}_{}" of the
// installer's file name and this, in the global namespace, held while the
// job's Main runs.
inline constexpr char kInstallingMarker[] = "is_installing";

// Inside the data folder: one folder per component, named after it, which
// also holds the archives unless a download directory was given.
inline constexpr wchar_t kComponentFolder[] = L"Component";

// A component's archive is its name followed by this, in the component folder.
inline constexpr wchar_t kArchiveExtension[] = L".7z";

// Attempts of the download kit per archive, and the pause after each failed one.
inline constexpr int kDownloadAttempts = 15;
inline constexpr std::chrono::milliseconds kPauseBetweenAttempts{2000};
// Progress reaches the front-end, the SDK host and the table at most this often.
inline constexpr std::chrono::milliseconds kProgressInterval{500};
// The kit's connections follow the hardware threads up to this many.
inline constexpr int kMaxKitThreads = 100;

// Stall recovery, counted in speed reports (one a second): every
// kIdleReportsPerStep reports without data lift the displayed progress by
// kStallOffsetStep points; more than kIdleReportsPerStall make a stall, which
// pauses the download for kStallPause and resumes it; the stall after
// kStallsBeforeRestart of them restarts the download.
inline constexpr int kIdleReportsPerStep = 5;
inline constexpr double kStallOffsetStep = 1.0;
inline constexpr int kIdleReportsPerStall = 30;
inline constexpr int kStallsBeforeRestart = 3;
inline constexpr std::chrono::milliseconds kStallPause{1000};
// The offset is dropped from a displayed percentage it would lift above this.
inline constexpr double kStallOffsetCeiling = 98.0;

// How long the install thread waits for a download-only installer of the
// same channel to answer the stop-download question.
inline constexpr uint64_t kStopDownloadQueryTimeoutMs = 5000;

}  // namespace install_constants
