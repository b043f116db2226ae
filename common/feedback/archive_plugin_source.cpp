#include "archive_plugin_source.h"

#include <windows.h>

#include <span>
#include <string>

#include "file_system.h"
#include "multi_inst.h"
#include "resource_ids.h"
#include "tool/install_resources.h"

namespace {

constexpr ProductType kEngine = 1;
constexpr wchar_t kPluginFile[] = L"7za.dll";
constexpr wchar_t kPluginResourceType[] = L"CUSTOM";

}  // namespace

bool LoadDiagnosisArchivePlugin(archive::Plugin& plugin) {
  const std::span<const std::byte> carried =
      archive::FindModuleResource(GetModuleHandleW(nullptr), IDR_ARCHIVE_PLUGIN, kPluginResourceType);
  if (carried.empty()) return false;
  const std::wstring engine_copy = MultiInst::Instance().GetProductDir(kEngine, true) + L"\\" + kPluginFile;
  if (FileExists(engine_copy) && plugin.LoadVerified(engine_copy, carried).ok()) return true;
  const std::wstring own_folder = InstallResourcesFolder();
  if (own_folder.empty()) return false;
  const std::wstring own_copy = own_folder + L"\\" + kPluginFile;
  return FileExists(own_copy) && plugin.LoadVerified(own_copy, carried).ok();
}
