#include "initialize.h"

#include <mutex>

#include "global_config.h"
#include "logger.h"

namespace {

constexpr char kLogName[] = "pellora_install";

}  // namespace

bool Initialize(HINSTANCE instance) {
  static std::once_flag logger_started;
  std::call_once(logger_started, [] { Logger::Instance().Start(kLogName, std::ios_base::app); });
  Log("[cmd]: {}", GetCommandLineA());

  if (!GConfig->Init()) {
    Log("GConfig init failed");
    return false;
  }
  return true;
}

void Uninitialize() { Logger::Instance().Stop(); }
