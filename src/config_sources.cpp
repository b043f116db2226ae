#include "global_config.h"

bool GlobalConfig::Init() {
  ParseCmd();
  ParseRid();
  return true;
}
