#include "common/device_ids/nolv_channel.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "common/device_ids/nolv_sdk_settings.h"

namespace sdk_channel {

namespace {

constexpr char kProcessChannelId[] = "Morvale";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ids are compared without regard to ASCII letter case, so the hash (64-bit
// FNV-1a) is taken over the lower-cased bytes: ids that compare equal always
// land in one bucket.
struct CaseFoldHash {
  size_t operator()(const std::string& id) const {
    uint64_t hash = 14695981039346656037ull;
    for (char c : id) {
      hash ^= static_cast<unsigned char>(LowerAscii(c));
      hash *= 1099511628211ull;
    }
    return static_cast<size_t>(hash);
  }
};

struct CaseFoldEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
  }
};

using ChannelFactory = std::function<std::shared_ptr<NolvChannelInterface>()>;
using ChannelRegistry = std::unordered_map<std::string, ChannelFactory, CaseFoldHash, CaseFoldEqual>;

const ChannelRegistry& BuildChannelRegistry() {
  // Never destroyed, like the channel made from it.
  static const ChannelRegistry* const registry = new ChannelRegistry{
      {NolvChannelTraits<Three60NolvChannel>::kId,
       [] { return std::make_shared<NolvChannelInterfaceImpl<Three60NolvChannel>>(); }},
      {NolvChannelTraits<MorvaleNolvChannel>::kId,
       [] { return std::make_shared<NolvChannelInterfaceImpl<MorvaleNolvChannel>>(); }},
  };
  return *registry;
}

}  // namespace

std::string ChannelAppKey() { return NolvSdkSettings::Instance()->app_key.value_or(std::string()); }

std::shared_ptr<NolvChannelInterface> NolvChannelInterface::createInterfaceFromId(const std::string& id) {
  const ChannelRegistry& registry = BuildChannelRegistry();
  const auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second();
}

std::shared_ptr<NolvChannelInterface> MakeChannel(const std::string& id) {
  std::shared_ptr<NolvChannelInterface> channel = NolvChannelInterface::createInterfaceFromId(id);
  if (!channel) channel = std::make_shared<NolvChannelInterfaceImpl<MorvaleNolvChannel>>();
  return channel;
}

std::shared_ptr<NolvChannelInterface> GetNolvChannel() {
  // Kept until the process ends: detached threads may still ask.
  static const auto* const channel = new std::shared_ptr<NolvChannelInterface>(MakeChannel(kProcessChannelId));
  return *channel;
}

}  // namespace sdk_channel
