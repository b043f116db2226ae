#include "common/probes/detached_once.h"

#include <system_error>
#include <thread>

#include "foundation/logger.h"

namespace {

BOOL CALLBACK StartThread(PINIT_ONCE, PVOID body, PVOID*) {
  try {
    std::thread(reinterpret_cast<void (*)()>(body)).detach();
    return TRUE;
  } catch (const std::system_error& error) {
    Log("background work not started: {}", error.what());
    return FALSE;
  }
}

}  // namespace

void StartDetachedOnce(INIT_ONCE& guard, void (*body)()) {
  InitOnceExecuteOnce(&guard, StartThread, reinterpret_cast<PVOID>(body), nullptr);
}
