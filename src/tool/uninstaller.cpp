#include "src/tool/uninstaller.h"

#include <filesystem>

#include "foundation/command_line.h"
#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/shell_execute.h"

namespace {

constexpr ProductType kStore = 1;
constexpr wchar_t kUninstallerFile[] = L"Uninstall.exe";
constexpr char kCancelInstallOption[] = "cancel-install";
constexpr char kForceUninstallOption[] = "force-uninstall";

}  // namespace

std::wstring GetUninstallerPath() {
  return (std::filesystem::path(MultiInst::Instance().GetProductInstallDir(kStore, false)) / kUninstallerFile)
      .wstring();
}

void Uninstall() {
  const std::wstring command_line = BuildCommandLine({{kCancelInstallOption, "1"}, {kForceUninstallOption, "1"}});
  const std::wstring uninstaller = GetUninstallerPath();
  if (!FileExists(uninstaller)) {
    Log("uninstaller not exist.");
    return;
  }
  ShellExecuteOpen(uninstaller, command_line, false, std::filesystem::path(uninstaller).parent_path().wstring(), true,
                   0);
}
