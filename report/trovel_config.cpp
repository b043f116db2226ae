#include "report/trovel_config.h"

namespace Trovel {

TrovelConfig& LibraryConfig() {
  static TrovelConfig config;
  return config;
}

}  // namespace Trovel
