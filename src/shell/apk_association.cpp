/*
 * Registers the .apk file association for the store's launcher under both HKCU and HKLM in the
 * 64-bit view, only for client types listed in kApkClientTypes. It writes the ProgID on the
 * extension, its icon, and an open command that passes the clicked file as %1.
 */
#include "src/shell/apk_association.h"

#include <shlobj.h>

#include <algorithm>
#include <iterator>

#include "foundation/command_line.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/product_names.h"
#include "foundation/registry.h"
#include "src/config/option_names.h"
#include "src/shell/shell_integration_names.h"

namespace {

const HKEY kRoots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

std::wstring LauncherFolder() { return MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true); }

}  // namespace

std::wstring BuildApkOpenCommand() {
  // Quoted: an unquoted path with blanks ("Program Files") lets Windows try
  // "C:\Program.exe" first.
  return L"\"" + LauncherFolder() + L"\\" + product_files::kLauncher + L"\" " +
         BuildCommandLine({{launcher_option::kFrom, shell_names::kFromApkFile},
                           {launcher_option::kLaunchProcName, product_files::kStoreUtf8},
                           {launcher_option::kLocalInstall, "%1"}});
}

std::wstring GetApkIconPath() { return LauncherFolder() + L"\\" + shell_names::kApkIconFile; }

bool SetApkProgId(HKEY root, const std::wstring& prog_id, bool& changed) {
  changed = false;
  // An unchanged ProgID is not rewritten and does not count as a change. The shell is therefore
  // notified only when some root's ProgID actually changed.
  if (RegReadString(root, RegView::k64, shell_names::kApkExtensionKey, L"", product_names::kDefaultValue) == prog_id)
    return true;
  if (!RegWriteString(root, RegView::k64, shell_names::kApkExtensionKey, L"", prog_id)) return false;
  changed = true;
  return true;
}

bool RegisterApkAssociation() {
  const int client_type = MultiInst::Instance().GetClientType();
  if (std::find(std::begin(shell_names::kApkClientTypes), std::end(shell_names::kApkClientTypes), client_type) ==
      std::end(shell_names::kApkClientTypes)) {
    return false;
  }
  bool ok = true;
  bool any_changed = false;
  for (HKEY root : kRoots) {
    bool changed = false;
    // The write comes before && ok, so every root is still tried after an earlier failure.
    ok = SetApkProgId(root, shell_names::kApkProgId, changed) && ok;
    any_changed = any_changed || changed;
  }
  const std::wstring icon = GetApkIconPath();
  const std::wstring command = BuildApkOpenCommand();
  // The icon and commands are rewritten on every run but never count as changes.
  for (HKEY root : kRoots) ok = RegWriteString(root, RegView::k64, shell_names::kApkIconKey, L"", icon) && ok;
  for (HKEY root : kRoots) ok = RegWriteString(root, RegView::k64, shell_names::kApkOpenCommandKey, L"", command) && ok;
  // The same command serves both the open verb and the open-with-store verb.
  for (HKEY root : kRoots)
    ok = RegWriteString(root, RegView::k64, shell_names::kApkOpenWithStoreCommandKey, L"", command) && ok;
  if (any_changed) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_DWORD | SHCNF_FLUSH, nullptr, nullptr);
  return ok;
}
