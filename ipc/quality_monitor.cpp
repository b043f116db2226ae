#include "ipc/quality_monitor.h"

#include <windows.h>

#include <functional>
#include <string_view>

#include "foundation/bounded_json.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "ipc/ipc_constants.h"

namespace ipc {
namespace {

// Reads the value as an array of [key, counters] pairs, then removes it.
// Anything malformed makes the whole value count as empty.
template <typename Stat>
std::unordered_map<IpcStatKey, Stat, IpcStatKeyHash> LoadStats(const std::wstring& registry_key,
                                                                const wchar_t* value_name) {
  std::unordered_map<IpcStatKey, Stat, IpcStatKeyHash> stats;
  const std::wstring text =
      RegReadString(HKEY_CURRENT_USER, RegView::k64, registry_key, value_name, kMissingAnalysisText);
  // Parsed without exceptions: a missing value is the common case, and every
  // exception thrown shows up in the crash log. Other programs can write the
  // value, so its nesting is bounded too.
  const nlohmann::json stored = ParseBoundedJson(WideToUtf8(text)).value_or(nlohmann::json());
  try {
    if (!stored.is_array()) {
      RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, registry_key, {std::wstring_view(value_name)});
      return stats;
    }
    for (const nlohmann::json& element : stored) {
      // A key stored twice keeps its first counters.
      stats.try_emplace(element.at(0).get<IpcStatKey>(), element.at(1).get<Stat>());
    }
  } catch (const nlohmann::json::exception&) {
    stats.clear();
  }
  RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, registry_key, {std::wstring_view(value_name)});
  return stats;
}

template <typename Stat>
void StoreStats(const std::wstring& registry_key, const wchar_t* value_name,
                const std::unordered_map<IpcStatKey, Stat, IpcStatKeyHash>& stats) {
  nlohmann::json stored = nlohmann::json::array();
  for (const auto& [key, stat] : stats) stored.push_back(nlohmann::json::array({key, stat}));
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, registry_key, value_name, Utf8ToWide(stored.dump()));
}

}  // namespace

std::size_t IpcStatKeyHash::operator()(const IpcStatKey& key) const {
  const auto from = static_cast<std::uint32_t>(key.from);
  const auto to = static_cast<std::uint32_t>(key.to);
  const auto id = static_cast<std::uint32_t>(key.msg_id);
  return std::hash<std::uint64_t>()((std::uint64_t{from} << 32 | to) ^ (std::uint64_t{id} * 0x9E3779B97F4A7C15ull));
}

void to_json(nlohmann::json& json, const IpcStatKey& key) {
  json = nlohmann::json{{"from", static_cast<std::int32_t>(key.from)},
                        {"to", static_cast<std::int32_t>(key.to)},
                        {"msg_id", key.msg_id}};
}

void from_json(const nlohmann::json& json, IpcStatKey& key) {
  key.from = static_cast<ClientType>(json.at("from").get<std::int32_t>());
  key.to = static_cast<ClientType>(json.at("to").get<std::int32_t>());
  key.msg_id = json.at("msg_id").get<std::int32_t>();
}

void to_json(nlohmann::json& json, const SendStat& stat) {
  json = nlohmann::json{{"total", stat.total}, {"success", stat.success}};
}

void from_json(const nlohmann::json& json, SendStat& stat) {
  stat.total = json.at("total").get<std::uint64_t>();
  stat.success = json.at("success").get<std::uint64_t>();
}

void to_json(nlohmann::json& json, const RecvStat& stat) {
  json = nlohmann::json{{"total", stat.total}, {"avg_cost", stat.avg_cost}};
}

void from_json(const nlohmann::json& json, RecvStat& stat) {
  stat.total = json.at("total").get<std::uint64_t>();
  stat.avg_cost = json.at("avg_cost").get<std::int64_t>();
}

std::uint64_t TransitCost(std::optional<std::uint64_t> send_time_us, std::uint64_t now_us) {
  // A sender whose clock runs ahead would otherwise count an enormous cost.
  if (!send_time_us || *send_time_us > now_us) return 0;
  return now_us - *send_time_us;
}

IpcQualityMonitor::IpcQualityMonitor(std::wstring registry_key) : registry_key_(std::move(registry_key)) {}

std::wstring IpcQualityMonitor::RegistryKey() const {
  return registry_key_.empty() ? MultiInst::Instance().GetRegKey(ProductType::kMainProduct) : registry_key_;
}

void IpcQualityMonitor::CountSend(const IpcStatKey& key, bool sent) {
  std::lock_guard lock(mutex_);
  SendStat& stat = send_[key];
  ++stat.total;
  if (sent) ++stat.success;
}

void IpcQualityMonitor::CountRecv(const IpcStatKey& key, std::uint64_t cost_us) {
  std::lock_guard lock(mutex_);
  RecvStat& stat = recv_[key];
  const std::uint64_t n = stat.total;
  stat.avg_cost = static_cast<std::int64_t>((n * static_cast<std::uint64_t>(stat.avg_cost) + cost_us) / (n + 1));
  stat.total = n + 1;
}

SendStats IpcQualityMonitor::LoadSendAnalysis() { return LoadStats<SendStat>(RegistryKey(), kSendAnalysisValue); }

RecvStats IpcQualityMonitor::LoadRecvAnalysis() { return LoadStats<RecvStat>(RegistryKey(), kRecvAnalysisValue); }

void IpcQualityMonitor::SaveSendAnalysis() {
  std::lock_guard lock(mutex_);
  const std::wstring key = RegistryKey();
  // Before the product settings exist there is no product key to write to.
  if (key.empty()) return;
  for (const auto& [stat_key, stored] : LoadStats<SendStat>(key, kSendAnalysisValue)) {
    SendStat& run = send_[stat_key];
    run.total += stored.total;
    run.success += stored.success;
  }
  StoreStats(key, kSendAnalysisValue, send_);
}

void IpcQualityMonitor::SaveRecvAnalysis() {
  std::lock_guard lock(mutex_);
  const std::wstring key = RegistryKey();
  if (key.empty()) return;
  for (const auto& [stat_key, stored] : LoadStats<RecvStat>(key, kRecvAnalysisValue)) {
    RecvStat& run = recv_[stat_key];
    const std::uint64_t n = run.total;
    const std::uint64_t m = stored.total;
    // Both totals 0 (only a hand-made value holds that): nothing to average.
    if (n + m != 0) {
      run.avg_cost = static_cast<std::int64_t>(
          (n * static_cast<std::uint64_t>(run.avg_cost) + m * static_cast<std::uint64_t>(stored.avg_cost)) / (n + m));
    }
    run.total = n + m;
  }
  StoreStats(key, kRecvAnalysisValue, recv_);
}

}  // namespace ipc
