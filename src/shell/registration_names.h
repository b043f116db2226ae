// Names under which an install registers the product with Windows: the
// values written beside the product settings, the uninstall entry, the URL
// protocol that starts the launcher, and the OEM source of this installer.
#pragma once

#include <cstdint>

namespace registration_names {

// Values under the product key (machine root) and the application's key
// (user root).
inline constexpr wchar_t kInstallPath[] = L"InstallPath";
inline constexpr wchar_t kPelloraData[] = L"PelloraData";
inline constexpr wchar_t kBrandCode[] = L"BrandCode";
inline constexpr int64_t kNormalBrandCode = 0;
// Under the store settings key (machine root).
inline constexpr wchar_t kPelloraAutoStartSwitch[] = L"PelloraAutoStartSwitch";

// The uninstall entry under the machine root, named by the entry name.
inline constexpr wchar_t kUninstallKeyFormat[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{}";
inline constexpr wchar_t kUninstallEntry[] = L"Pellora";
inline constexpr wchar_t kEngineOnlyUninstallEntry[] = L"Pellora-ms";
inline constexpr wchar_t kDisplayName[] = L"MorvaleKro";
inline constexpr wchar_t kEngineOnlyDisplayName[] = L"MorvaleKro-移动应用引擎";
inline constexpr wchar_t kPublisher[] = L"Morvale Holdings";
inline constexpr wchar_t kDisplayIconValue[] = L"DisplayIcon";
inline constexpr wchar_t kDisplayNameValue[] = L"DisplayName";
inline constexpr wchar_t kDisplayVersionValue[] = L"DisplayVersion";
inline constexpr wchar_t kPublisherValue[] = L"Publisher";
inline constexpr wchar_t kUninstallStringValue[] = L"UninstallString";
// The uninstaller's path, then its two options with their values
// (uninstaller_option).
inline constexpr wchar_t kUninstallStringFormat[] = L"\"{}\" --{}={} --{}={}";
inline constexpr int kOemUninstall = 0;
inline constexpr int kStoreUninstallEntry = 2;
inline constexpr int kEngineOnlyUninstallEntryNumber = 1;

// The URL protocol under HKEY_CLASSES_ROOT.
inline constexpr wchar_t kUrlScheme[] = L"Pellora";
inline constexpr wchar_t kUrlDescription[] = L"Pellora class";
inline constexpr wchar_t kUrlProtocolValue[] = L"URL Protocol";
inline constexpr wchar_t kDefaultIconSubKey[] = L"DefaultIcon";
inline constexpr wchar_t kIconIndexSuffix[] = L",1";
inline constexpr wchar_t kShellSubKey[] = L"shell";
inline constexpr wchar_t kShellOpenSubKey[] = L"shell\\open";
inline constexpr wchar_t kShellOpenCommandSubKey[] = L"shell\\open\\command";
inline constexpr wchar_t kOpenCommandFormat[] = L"\"{}\" \"%1\"";

// The bit of this installer in the machine's OEM source counter.
inline constexpr char kOemSource[] = "kro";

}  // namespace registration_names
