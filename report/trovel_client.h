// The reporting library's interface towards its host program, as static
// operations of `TrovelClient`. The machine's device identifier is here; the
// reporting operations join it as the library grows.
#pragma once

#include <string>

class TrovelClient {
 public:
  // The machine's device identifier: 32 lower-case hexadecimal digits, made
  // on the first call, the same in every process of the machine and stable
  // across runs while the hardware stays. Never fails; any thread, at any
  // time; every call returns the same object.
  static const std::string& TrovelDeviceId();
};
