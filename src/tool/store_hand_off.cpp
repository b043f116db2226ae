#include "store_hand_off.h"

#include "logger.h"

// The URIs and their delivery are not part of this build yet: every hand-off
// reports that the store was not reached.

bool LaunchMarketEx(const std::string& uri, bool silent) {
  Log("store hand-off unavailable: {}", uri);
  return false;
}

bool LaunchMarketWithApp(std::string& uri) {
  Log("store hand-off unavailable");
  return false;
}

bool LaunchMarketWindowActive(std::string& uri) {
  Log("store hand-off unavailable");
  return false;
}
