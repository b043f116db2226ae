#include "report/transport_mgr.h"

TransportMgr& TransportMgr::Instance() {
  static TransportMgr instance;
  return instance;
}

void TransportMgr::Stop() {
  running_ = false;
  stopped_ = true;
}
