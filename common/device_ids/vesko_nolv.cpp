#include "common/device_ids/vesko_nolv.h"

#include <mutex>

#include "common/device_ids/nolv_channel.h"
#include "common/device_ids/nolv_helper.h"
#include "common/device_ids/vesko_id.h"
#include "foundation/executable_path.h"
#include "foundation/logger.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"

namespace vesko_nolv {

namespace {

constexpr int kMorvaleChannelType = 1;

int ChannelType() { return sdk_channel::GetNolvChannel()->getConfig().type; }

bool Answer() {
  static const bool answer = ChannelType() != kMorvaleChannelType;
  return answer;
}

}  // namespace

bool VeskoNolv::isNolv() {
  const bool answer = Answer();
  static std::once_flag logged;
  std::call_once(logged, LogIsNolv);
  return answer;
}

void LogIsNolv() {
  Log("[{}]process \"{}\" isNolv: {}, sdk_channel: {}", "vesko_nolv::VeskoNolv::isNolv", WideToUtf8(GetExePath()),
      Answer() ? "true" : "false", ChannelType());
}

std::string VeskoNolv::getVesko() { return isNolv() ? nolv_helper::ReadPersistedNolv().nolv40 : GetVeskoQ36(); }

std::string VeskoNolv::getGuid() {
  return isNolv() ? nolv_helper::ReadPersistedNolv().nolv32 : TrovelClient::TrovelDeviceId();
}

}  // namespace vesko_nolv
