#include "ipc/client_type.h"

#include <unordered_map>

namespace ipc {

std::string GetClientTypeName(ClientType type) {
  // Built on first use and kept for the life of the process.
  static const auto* const names = new std::unordered_map<ClientType, std::string>{
      {ClientType::kUnknown, kUnknownClientName},
      {ClientType::kAppStore, "AppStore"},
      {ClientType::kEmulator, "Emulator"},
      {ClientType::kService, "Service"},
      {ClientType::kUpdate, "Update"},
      {ClientType::kUninstall, "Uninstall"},
      {ClientType::kAssistant, "Assistant"},
      {ClientType::kUnnamed, kUnknownClientName},
      {ClientType::kInstaller, "Installer"},
      {ClientType::kLauncher, "Launcher"},
      {ClientType::kVirtualFileSystem, "VirtualFileSystem"},
      {ClientType::kInstallerDownloader, "InstallerDownloader"},
      {ClientType::kTeskCrashNotifyHelper, "TeskCrashNotifyHelper"},
      {ClientType::kTeskHeadless, "TeskHeadless"},
      {ClientType::kAiAssistant, "kAiAssistant"},
      {ClientType::kGameService, "GameService"},
      {ClientType::kPelloraVm, "PelloraVm"},
      {ClientType::kAiDocSeeker, "kAiDocSeeker"},
      {ClientType::kPelloraSetup, "PelloraSetup"},
      {ClientType::kPckroSdk, "PckroSdk"},
      {ClientType::kPckroAssistant, "PckroAssistant"},
      {ClientType::kRorazerevSdk, "RorazerevSdk"},
      {ClientType::kMivoAppstore, "MivoAppstore"},
      {ClientType::kVbrSdk, "VbrSdk"},
      {ClientType::kTelkSdk, "TelkSdk"},
      {ClientType::kVozoro, "Vozoro"},
  };
  const auto found = names->find(type);
  return found == names->end() ? kUnknownClientName : found->second;
}

}  // namespace ipc
