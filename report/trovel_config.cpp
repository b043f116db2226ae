#include "report/trovel_config.h"

namespace Trovel {

TrovelConfig& LibraryConfig() {
  // Never destroyed: reports from threads still running at exit read it.
  static auto* config = new TrovelConfig;
  return *config;
}

}  // namespace Trovel
