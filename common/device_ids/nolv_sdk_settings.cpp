/*
 * Gives the one settings record, built on the first call and never freed.
 */
#include "common/device_ids/nolv_sdk_settings.h"

NolvSdkSettings* NolvSdkSettings::Instance() {
  static NolvSdkSettings* const settings = new NolvSdkSettings;
  return settings;
}
