// The settings of the Nolv device-identifier channel: the application key the
// library is initialised with, the key of the identifiers' encryption and the
// id that names their stored values. The product ships none of them: the
// record keeps its defaults (empty keys, id 0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct NolvSdkSettings {
  // Built with its defaults on first use; never destroyed.
  static NolvSdkSettings* Instance();

  uint64_t id = 0;
  std::optional<std::string> app_key = std::string();
  std::string encryption_key;
};
