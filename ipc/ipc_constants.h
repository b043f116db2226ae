// Names, ids and time-outs of the message layer that the product's processes
// share or that bound its waits, in one place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ipc {

// Message id of every query packet.
inline constexpr std::int32_t kQueryMessageId = 9999;

// The "inited" marker of a process type: a named mutex held while its
// endpoint runs. Filled with "Global\\" (or nothing) and the type's name.
inline constexpr std::string_view kInitedMarkerFormat = "{}pellora_ipc_inited_{}";
inline constexpr std::string_view kGlobalNamespacePrefix = "Global\\";

// The endpoint's receive task waits this long per receive.
inline constexpr std::uint64_t kReceiveSliceMs = 2000;
// How long Uninit waits for the receive task.
inline constexpr auto kReceiveTaskStopTimeout = std::chrono::milliseconds(4000);
// A receive that returns at once (a channel without a place) is retried
// after this pause, so the task never spins.
inline constexpr auto kIdleReceivePause = std::chrono::milliseconds(500);

// A query waits for its reply in slices of this length.
inline constexpr std::uint64_t kQuerySliceMs = 1000;

// Handler and reply threads running at once; further messages wait in a
// queue of at most these many messages and bytes of their text: four times
// what a channel holds unread, and sixteen of the largest messages.
inline constexpr std::size_t kMaxHandlerThreads = 16;
inline constexpr std::size_t kMaxQueuedMessages = 1024;
inline constexpr std::size_t kMaxQueuedMessageBytes = std::size_t{16} << 20;
// How long Uninit waits for running handler and reply threads.
inline constexpr auto kHandlerDrainTimeout = std::chrono::milliseconds(3000);

// Registry values of the quality statistics under the product key
// (HKEY_CURRENT_USER).
inline constexpr wchar_t kSendAnalysisValue[] = L"ipc_send_analysis";
inline constexpr wchar_t kRecvAnalysisValue[] = L"ipc_recv_analysis";
// What a missing statistics value reads as.
inline constexpr wchar_t kMissingAnalysisText[] = L"DEFAULT_VALUE";

}  // namespace ipc
