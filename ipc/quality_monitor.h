// Counts, per sender type, target type and message id, the packets this
// process tried to send and got through, and those it received with their
// mean transit time. At shutdown the counts are added to the running totals
// that earlier runs left in the user's registry and written back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ipc/client_type.h"

namespace ipc {

struct IpcStatKey {
  ClientType from = ClientType::kUnknown;
  ClientType to = ClientType::kUnknown;
  std::int32_t msg_id = 0;
  bool operator==(const IpcStatKey&) const = default;
};

struct IpcStatKeyHash {
  std::size_t operator()(const IpcStatKey& key) const;
};

struct SendStat {
  std::uint64_t total = 0;    // send attempts
  std::uint64_t success = 0;  // attempts the transport accepted
  bool operator==(const SendStat&) const = default;
};

struct RecvStat {
  std::uint64_t total = 0;   // packets received
  std::int64_t avg_cost = 0;  // mean transit time in microseconds
  bool operator==(const RecvStat&) const = default;
};

using SendStats = std::unordered_map<IpcStatKey, SendStat, IpcStatKeyHash>;
using RecvStats = std::unordered_map<IpcStatKey, RecvStat, IpcStatKeyHash>;

// Objects with every key required; the JSON library's error otherwise.
void to_json(nlohmann::json& json, const IpcStatKey& key);
void from_json(const nlohmann::json& json, IpcStatKey& key);
void to_json(nlohmann::json& json, const SendStat& stat);
void from_json(const nlohmann::json& json, SendStat& stat);
void to_json(nlohmann::json& json, const RecvStat& stat);
void from_json(const nlohmann::json& json, RecvStat& stat);

// Microseconds between sending and `now_us`; 0 without a send time or for
// one that lies in the future.
std::uint64_t TransitCost(std::optional<std::uint64_t> send_time_us, std::uint64_t now_us);

class IpcQualityMonitor {
 public:
  // The values live under HKEY_CURRENT_USER in `registry_key`, or in the
  // product key (as it stands at saving) when that is empty.
  explicit IpcQualityMonitor(std::wstring registry_key = {});
  IpcQualityMonitor(const IpcQualityMonitor&) = delete;
  IpcQualityMonitor& operator=(const IpcQualityMonitor&) = delete;

  // One send attempt that reached the transport.
  void CountSend(const IpcStatKey& key, bool sent);
  // One valid packet received, `cost_us` after it was sent.
  void CountRecv(const IpcStatKey& key, std::uint64_t cost_us);

  // Add the stored totals to this run's counts and store the sums. Run once,
  // at shutdown; each holds the counting lock throughout.
  void SaveSendAnalysis();
  void SaveRecvAnalysis();

  // Read and remove the stored totals; a missing or malformed value reads
  // as empty.
  SendStats LoadSendAnalysis();
  RecvStats LoadRecvAnalysis();

 private:
  std::wstring RegistryKey() const;

  const std::wstring registry_key_;
  std::mutex mutex_;  // guards both maps
  SendStats send_;
  RecvStats recv_;
};

}  // namespace ipc
