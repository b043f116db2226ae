#include "report/trovel_client.h"

#include "report/utils/device_id.h"

const std::string& TrovelClient::TrovelDeviceId() {
  static std::string device_id;
  ZRMacID::InitDeviceIdOnce(device_id);
  return device_id;
}
