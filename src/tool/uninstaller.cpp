/*
 * Locates the uninstaller in the application product's install folder and, only when that file
 * exists, starts it with the cancel-install and force-uninstall options built by BuildCommandLine.
 */
#include "src/tool/uninstaller.h"

#include <filesystem>

#include "foundation/command_line.h"
#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/shell_execute.h"
#include "src/config/option_names.h"

namespace {


}  // namespace

std::wstring GetUninstallerPath() {
  return (std::filesystem::path(MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, false)) /
          product_files::kUninstaller)
      .wstring();
}

void Uninstall() {
  const std::wstring command_line =
      BuildCommandLine({{uninstaller_option::kCancelInstall, "1"}, {uninstaller_option::kForceUninstall, "1"}});
  const std::wstring uninstaller = GetUninstallerPath();
  if (!FileExists(uninstaller)) {
    Log("uninstaller not exist.");
    return;
  }
  // The uninstaller's own folder is passed as its start folder; the returned result is dropped.
  ShellExecuteOpen(uninstaller, command_line, false, std::filesystem::path(uninstaller).parent_path().wstring(), true,
                   0);
}
