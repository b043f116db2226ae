#include "foundation/local_tables/table_file.h"

#include <windows.h>
#include <shlobj.h>

#include "foundation/local_tables/local_table_names.h"
#include "foundation/multi_inst.h"
#include "foundation/shell_folders.h"

TableFile ProductTableFile(std::wstring_view name) {
  TableFile file;
  file.name = name;
  const std::optional<std::wstring> roaming = GetShellFolderPath(CSIDL_APPDATA);
  const std::wstring db_folder = MultiInst::Instance().GetAppDataDir(local_tables::kDbFolder, false);
  if (!roaming || roaming->empty()) return file;
  std::wstring prefix = *roaming;
  if (!prefix.ends_with(L'\\')) prefix += L'\\';
  // The product's folder is built from the same roaming folder; what
  // follows it is the installer's own names.
  if (db_folder.size() <= prefix.size() ||
      CompareStringOrdinal(db_folder.data(), static_cast<int>(prefix.size()), prefix.data(),
                           static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
    return file;
  }
  file.user_folder = *roaming;
  file.sub_path = db_folder.substr(prefix.size());
  return file;
}
