#include "common/feedback/archive_plugin_source.h"

#include <windows.h>

#include <span>
#include <string>

#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "resources/resource_ids.h"

namespace {

constexpr wchar_t kPluginFile[] = L"7za.dll";
constexpr wchar_t kPluginResourceType[] = L"CUSTOM";

}  // namespace

bool LoadDiagnosisArchivePlugin(archive::Plugin& plugin, const std::wstring& installer_plugin_folder) {
  const std::span<const std::byte> carried =
      archive::FindModuleResource(GetModuleHandleW(nullptr), IDR_ARCHIVE_PLUGIN, kPluginResourceType);
  if (carried.empty()) return false;
  const std::wstring engine_copy =
      MultiInst::Instance().GetProductDir(ProductType::kApplication, true) + L"\\" + kPluginFile;
  if (FileExists(engine_copy) && plugin.LoadVerified(engine_copy, carried).ok()) return true;
  if (installer_plugin_folder.empty()) return false;
  const std::wstring own_copy = installer_plugin_folder + L"\\" + kPluginFile;
  return FileExists(own_copy) && plugin.LoadVerified(own_copy, carried).ok();
}
