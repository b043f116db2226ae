#include "common/feedback/archive_plugin_source.h"

#include <windows.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "foundation/places/admin_only_folder.h"
#include "foundation/file_system.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/multi_inst.h"
#include "foundation/resource_file.h"
#include "foundation/places/usual_path_form.h"
#include "foundation/places/whole_file_io.h"
#include "kits/archive/carried_plugin.h"
#include "resources/resource_ids.h"

namespace {

constexpr wchar_t kPluginFile[] = L"7za.dll";

bool LoadCopy(archive::Plugin& plugin, const std::wstring& path, std::span<const std::byte> carried) {
  return FileExists(path) && plugin.LoadVerified(path, carried).ok();
}

}  // namespace

bool LoadDiagnosisArchivePlugin(archive::Plugin& plugin, const DiagnosisPluginFolders& folders) {
  const std::span<const std::byte> carried = archive::CarriedPlugin();
  if (carried.empty()) return false;
  const std::wstring engine_copy =
      MultiInst::Instance().GetProductDir(ProductType::kApplication, true) + L"\\" + kPluginFile;
  if (LoadCopy(plugin, engine_copy, carried)) return true;
  if (!folders.installer.empty() && LoadCopy(plugin, folders.installer + L"\\" + kPluginFile, carried)) {
    return true;
  }
  if (folders.own.empty()) return false;
  // An earlier diagnosis of this run may have written it already (and may
  // still hold it loaded, so it could not be written again).
  const std::wstring own_copy = folders.own + L"\\" + kPluginFile;
  if (LoadCopy(plugin, own_copy, carried)) return true;
  // Taken administrators-only in the installer's held folder, and written
  // by handle in it.
  const std::filesystem::path own(folders.own);
  HeldFolder held;
  if (TakeAdminOnlyFolder(own.parent_path().wstring(), own.filename().wstring(), held) != ERROR_SUCCESS) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(carried.data()), carried.size());
  if (WriteFolderFile(ViewOf(held), kPluginFile, bytes) != ERROR_SUCCESS) return false;
  return LoadCopy(plugin, UsualPathForm(held.path()) + L"\\" + kPluginFile, carried);
}
