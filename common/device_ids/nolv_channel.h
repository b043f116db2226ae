// The SDK channel, which decides which device identifiers the product sends:
// "Morvale" (the Vesko identifier and the reporting library's device
// identifier) or "360" (the two Nolv identifiers). The installer's
// process-wide channel is always made from the id "Morvale".
#pragma once

#include <memory>
#include <string>

namespace sdk_channel {

struct NolvChannelConfig {
  int type = 0;  // 1 the Morvale channel, 0 the "360" channel
  std::string app_key;
};

struct NolvChannelInterface {
  virtual ~NolvChannelInterface() = default;
  virtual NolvChannelConfig getConfig() const = 0;
  virtual std::string getId() const = 0;

  // The registered channel of that id (letter case ignored), or an empty
  // pointer.
  static std::shared_ptr<NolvChannelInterface> createInterfaceFromId(const std::string& id);
};

struct MorvaleNolvChannel {};
struct Three60NolvChannel {};

template <typename Tag>
struct NolvChannelTraits;
template <>
struct NolvChannelTraits<MorvaleNolvChannel> {
  static constexpr const char* kId = "Morvale";
  static constexpr int kType = 1;
};
template <>
struct NolvChannelTraits<Three60NolvChannel> {
  static constexpr const char* kId = "360";
  static constexpr int kType = 0;
};

// Both channels take their application key from the Nolv settings.
std::string ChannelAppKey();

template <typename Tag>
struct NolvChannelInterfaceImpl : NolvChannelInterface {
  NolvChannelConfig getConfig() const override { return {NolvChannelTraits<Tag>::kType, ChannelAppKey()}; }
  std::string getId() const override { return NolvChannelTraits<Tag>::kId; }
};

// The registered channel of `id`, or a new Morvale channel when none is.
std::shared_ptr<NolvChannelInterface> MakeChannel(const std::string& id);

// The process-wide channel, made from "Morvale" on first use.
std::shared_ptr<NolvChannelInterface> GetNolvChannel();

}  // namespace sdk_channel
