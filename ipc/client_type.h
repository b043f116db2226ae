// The product's process types. A type's name is the name of the channel on
// which every process of that type receives, and part of its inited marker.
#pragma once

#include <cstdint>
#include <string>

namespace ipc {

enum class ClientType : std::int32_t {
  kUnknown = 0,
  kAppStore = 10001,
  kEmulator = 10002,
  kService = 10003,
  kUpdate = 10004,
  kUninstall = 10005,
  kAssistant = 10006,
  kUnnamed = 10007,  // named "UNKNOWN" too, so nothing can be sent to it
  kInstaller = 10008,
  kLauncher = 10009,
  kVirtualFileSystem = 10010,
  kInstallerDownloader = 10011,
  kTeskCrashNotifyHelper = 10013,
  kTeskHeadless = 10014,
  kAiAssistant = 10015,
  kGameService = 10016,
  kPelloraVm = 10017,
  kAiDocSeeker = 10018,
  kPelloraSetup = 10019,
  kPckroSdk = 20001,
  kPckroAssistant = 20002,
  kRorazerevSdk = 30001,
  kMivoAppstore = 40001,
  kVbrSdk = 50001,
  kTelkSdk = 60001,
  kVozoro = 70001,
};

// The name no channel carries: nothing is sent to a type with this name.
inline constexpr char kUnknownClientName[] = "UNKNOWN";

// The type's name, "UNKNOWN" for a value outside the table.
std::string GetClientTypeName(ClientType type);

}  // namespace ipc
