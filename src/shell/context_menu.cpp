/*
 * Registers the store's Explorer context menus through a ContextMenuSystem, whose three calls
 * (Windows version, run and wait, COM library registration) are this code's only contact with the
 * system, so tests can pass their own. SystemForContextMenu binds those calls to the real system.
 * RegisterContextMenu asks for the version once per check. It runs the Windows 11 menu program and
 * regsvr32 as each check allows, logs each non-zero exit code and keeps going. Last, it registers
 * the AI assistant's library if that file is present.
 */
#include "src/shell/context_menu.h"

#include <filesystem>

#include <fmt/xchar.h>

#include "foundation/com_registration.h"
#include "foundation/file_system.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/shell_execute.h"
#include "foundation/system_programs.h"
#include "foundation/text_encoding.h"

namespace {

constexpr wchar_t kWin11MenuFolder[] = L"win11_context_menu";
constexpr wchar_t kWin11MenuApp[] = L"PCkroContextMenuApp.exe";
constexpr wchar_t kWin11MenuInstallArgument[] = L"/i";
constexpr wchar_t kClassicMenuDll[] = L"context_menu_ext.dll";
constexpr wchar_t kAiAssistantMenuDll[] = L"PelloraAiAssistantContextMenu.dll";
// The upper bound in milliseconds that run_and_wait waits for either registration program.
constexpr int kRegistrationWaitMs = 15000;
constexpr DWORD kFirstWindows11Build = 22000;

std::filesystem::path ApplicationFolder() {
  return MultiInst::Instance().GetProductDir(ProductType::kApplication, true);
}

bool IsWindows11(const NtVersion& version) { return version.major == 10 && version.build >= kFirstWindows11Build; }

// The classic shell extension is registered from Windows 8.1's preview (6.4)
// on.
bool TakesClassicExtension(const NtVersion& version) {
  // For example, 6.3 gets no classic registration, while 6.4 and every 10.x do.
  return version.major >= 10 || (version.major == 6 && version.minor == 4);
}

}  // namespace

std::wstring GetWin11ContextMenuAppPath() { return (ApplicationFolder() / kWin11MenuFolder / kWin11MenuApp).wstring(); }

std::wstring GetContextMenuExtDllPath() { return (ApplicationFolder() / kClassicMenuDll).wstring(); }

std::wstring GetAiAssistantContextMenuDllPath() { return (ApplicationFolder() / kAiAssistantMenuDll).wstring(); }

ContextMenuSystem SystemForContextMenu() {
  return {GetNtVersion,
          [](const std::wstring& program, const std::wstring& arguments) -> DWORD {
            // An empty program path returns a failure code without starting anything, so
            // RegisterContextMenu logs it and returns false.
            if (program.empty()) return ERROR_FILE_NOT_FOUND;
            return ShellExecuteOpen(program, arguments, true, {}, false, kRegistrationWaitMs);
          },
          [](const std::wstring& dll) { return RegisterComDll(dll); }};
}

bool RegisterContextMenu() { return RegisterContextMenu(SystemForContextMenu()); }

bool RegisterContextMenu(const ContextMenuSystem& system) {
  bool result = true;
  // Both version checks hold on Windows 11, so there the menu program and regsvr32 both run.
  if (IsWindows11(system.windows_version())) {
    const DWORD code = system.run_and_wait(GetWin11ContextMenuAppPath(), kWin11MenuInstallArgument);
    if (code != 0) {
      Log("win11 context menu not registered, code {}", code);
      result = false;
    }
  }
  if (TakesClassicExtension(system.windows_version())) {
    const std::wstring dll = GetContextMenuExtDllPath();
    // regsvr32 by its full path: the installer runs elevated, often from a
    // downloads folder that comes first on the search path.
    const DWORD code = system.run_and_wait(SystemProgramPath(kRegsvr32Program), fmt::format(L"/s \"{}\"", dll));
    if (code != 0) {
      Log("context menu extension not registered, code {}", code);
      result = false;
    }
  }
  // The AI assistant's library is optional: if the file is absent, that is not an error.
  const std::wstring ai_assistant_dll = GetAiAssistantContextMenuDllPath();
  if (FileExists(ai_assistant_dll)) system.register_com_dll(ai_assistant_dll);
  return result;
}
