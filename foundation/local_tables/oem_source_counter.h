// The OEM source counter: the registry value "OemCounter" (machine root,
// product key) is a bit set of the OEM sources that have installed the
// product. It only gains bits, and one counter marks at most once.
#pragma once

#include <string_view>

class OemSourceCounter {
 public:
  // Records `source` ("kro", "vbr", "telk" or "rivuzu") once: the first call
  // uses up the chance whatever its source; an unknown source changes
  // nothing, and a bit already set is not written again.
  void Mark(std::string_view source);

 private:
  bool done_ = false;
};
