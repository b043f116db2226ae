// Which device-identifier texts the environment record carries, by the SDK
// channel: under "Morvale" the Vesko identifier and the reporting library's
// device identifier, under "360" the two stored Nolv identifiers.
#pragma once

#include <string>

namespace vesko_nolv {

class VeskoNolv {
 public:
  // True when the process-wide channel is not the Morvale channel; computed
  // once, and logged once per process.
  static bool isNolv();
  // The text of the record's field "vesko".
  static std::string getVesko();
  // The text of the record's field "guid".
  static std::string getGuid();
};

// Writes the one log line of isNolv.
void LogIsNolv();

}  // namespace vesko_nolv
