// Timings, sizes and file names of the segmented downloader, in one place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace downloader {

// How often the caller hears about progress and speed.
inline constexpr std::chrono::milliseconds kProgressInterval{500};
inline constexpr std::chrono::milliseconds kSpeedInterval{1000};
// How often the resume index is rewritten while data arrives.
inline constexpr std::chrono::milliseconds kIndexSaveInterval{1000};
// Upper bound of one wait for network activity; stop and pause wake it early.
inline constexpr int kPollTimeoutMs = 1000;

// Connections (one thread each) a download may use.
inline constexpr int kMinThreadCount = 1;
inline constexpr int kMaxThreadCount = 100;

// The file is cut into slices that connections take in turn: about four per
// connection so a slow connection does not hold up the end, none smaller than
// kMinSliceSize (requests cost a round trip) nor larger than kMaxSliceSize.
inline constexpr int kSlicesPerConnection = 4;
inline constexpr uint64_t kMinSliceSize = 1ull << 20;
inline constexpr uint64_t kMaxSliceSize = 64ull << 20;

// Bounds of a resume index read back: no index this kit writes comes near
// them (a 1 TiB file has 16384 slices of the largest size).
inline constexpr size_t kMaxIndexBytes = 2u << 20;
inline constexpr size_t kMaxIndexSlices = 65536;

// libcurl's receive buffer (its maximum): fewer, larger reads and writes.
inline constexpr long kReceiveBufferSize = 512 * 1024;
inline constexpr long kMaxRedirects = 10;
// Received bytes are gathered per connection and written in blocks this big.
inline constexpr size_t kWriteBlockSize = 256 * 1024;

// Beside the target "x": the data so far in "x.partial" and what of it is
// complete in "x.partial.index". The target appears only when complete.
inline constexpr std::wstring_view kPartialSuffix = L".partial";
inline constexpr std::wstring_view kIndexSuffix = L".index";

}  // namespace downloader
