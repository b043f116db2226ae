/*
 * Writes the installed product's registration with Windows: the uninstall entry under the machine
 * root's 64-bit view and a URL protocol under HKEY_CLASSES_ROOT. It also decides which client type
 * an install records. RegisterUninstallEntry builds the uninstaller's path and command line from
 * the application folder, then calls WriteUninstallKey and RegisterUrlProtocol and discards both
 * results. Both writers try every value, even after a failure, and return whether all succeeded.
 * ClientTypeToRecord reads no system state.
 */
#include "src/shell/product_registration.h"

#include <windows.h>

#include <algorithm>

#include <fmt/xchar.h>

#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "src/config/option_names.h"
#include "src/shell/registration_names.h"

namespace names = registration_names;

namespace {

bool HasComponentOfType(const std::vector<data::Component>& components, ComponentType type) {
  return std::any_of(components.begin(), components.end(),
                     [type](const data::Component& component) { return component.type == type; });
}

std::wstring ApplicationFolder() { return MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true); }

}  // namespace

// Examples: configured -1 with the engine and the subsystem gives 0, and with the engine alone
// gives 1, whatever `stored` is. Configured 2 with stored -1 gives 2; configured 2 with stored 0
// gives no value.
std::optional<int> ClientTypeToRecord(int configured, int stored, const std::vector<data::Component>& components) {
  if (configured == -1) {
    const bool engine_and_subsystem = HasComponentOfType(components, kComponentEngine) &&
                                      HasComponentOfType(components, kComponentAndroidSubsystem);
    return engine_and_subsystem ? 0 : 1;
  }
  if (stored == -1) return configured;
  return std::nullopt;
}

bool WriteUninstallKey(const std::wstring& entry_name, const std::wstring& icon, const std::wstring& display_name,
                       const std::wstring& display_version, const std::wstring& publisher,
                       const std::wstring& uninstall_string) {
  const std::wstring key = fmt::format(names::kUninstallKeyFormat, entry_name);
  // `&=` on a bool does not short-circuit, so every later write still runs after one fails, and
  // `ok` stays false from then on.
  bool ok = RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, names::kDisplayIconValue, icon);
  ok &= RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, names::kDisplayNameValue, display_name);
  ok &= RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, names::kDisplayVersionValue, display_version);
  ok &= RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, names::kPublisherValue, publisher);
  ok &= RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key, names::kUninstallStringValue, uninstall_string);
  return ok;
}

bool RegisterUrlProtocol(const std::wstring& scheme, const std::wstring& description, const std::wstring& program) {
  // For the scheme "Pellora", sub_key(kShellOpenCommandSubKey) gives the key
  // Pellora\shell\open\command.
  const auto sub_key = [&scheme](const wchar_t* name) { return scheme + L"\\" + name; };
  // An empty value name writes the key's default value, which here holds the protocol's
  // description.
  bool ok = RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, scheme, L"", description);
  ok &= RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, scheme, names::kUrlProtocolValue, program);
  // The icon value is the program path followed by ",1", which takes icon index 1 from the program
  // file.
  ok &= RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, sub_key(names::kDefaultIconSubKey), L"",
                       program + names::kIconIndexSuffix);
  // The two keys without a value only need to exist.
  ok &= RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, sub_key(names::kShellSubKey), L"", L"");
  ok &= RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, sub_key(names::kShellOpenSubKey), L"", L"");
  // The command is the quoted program followed by a quoted "%1", which the shell replaces with the
  // URL being opened.
  ok &= RegWriteString(HKEY_CLASSES_ROOT, RegView::k64, sub_key(names::kShellOpenCommandSubKey), L"",
                       fmt::format(names::kOpenCommandFormat, program));
  return ok;
}

void RegisterUninstallEntry(const std::wstring& version, bool engine_only) {
  // Passing true to GetProductInstallDir creates the application folder if it is missing, before
  // any path is built from it.
  const std::wstring folder = ApplicationFolder();
  const std::wstring uninstaller = folder + L"\\" + product_files::kUninstaller;
  // For the store entry this gives the quoted uninstaller path, then --<option>=0 --<option>=2; an
  // engine-only install ends in 1 instead of 2.
  const std::wstring uninstall_string =
      fmt::format(names::kUninstallStringFormat, uninstaller, uninstaller_option::kOemUninstall, names::kOemUninstall,
                  uninstaller_option::kUninstallEntry,
                  engine_only ? names::kEngineOnlyUninstallEntryNumber : names::kStoreUninstallEntry);
  // The uninstaller file also serves as the entry's icon.
  WriteUninstallKey(engine_only ? names::kEngineOnlyUninstallEntry : names::kUninstallEntry, uninstaller,
                    engine_only ? names::kEngineOnlyDisplayName : names::kDisplayName, version, names::kPublisher,
                    uninstall_string);
  // The protocol always starts the launcher from the same application folder, whichever uninstall
  // entry was written.
  RegisterUrlProtocol(names::kUrlScheme, names::kUrlDescription, folder + L"\\" + product_files::kLauncher);
}
