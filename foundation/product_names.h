// Names under which the product keeps its settings: the vendor and product
// folder names, the registry keys and value names read and written by the
// product settings, and the texts that stand for "not recorded".
#pragma once

namespace product_names {

// Folders and keys.
inline constexpr wchar_t kSoftwareKey[] = L"SOFTWARE";
inline constexpr wchar_t kVendor[] = L"Morvale";
inline constexpr wchar_t kProduct[] = L"Pellora";
inline constexpr wchar_t kBox[] = L"PelloraBox";
inline constexpr wchar_t kEnvSubKey[] = L"Env";
inline constexpr wchar_t kStoreSettingsSubKey[] = L"Settings\\PelloraStore";
inline constexpr wchar_t kDurationSubKey[] = L"Duration";
inline constexpr wchar_t kMarkSubKey[] = L"Mark";

// Shell-folder fallbacks when the shell cannot give the folder.
inline constexpr wchar_t kProgramFilesFallback[] = L"C:\\Program Files";
inline constexpr wchar_t kAppDataFallback[] = L"C:\\Program Files\\Appdata";
inline constexpr wchar_t kDataPathDefault[] = L"C:\\PelloraData";
inline constexpr wchar_t kDataAppFolder[] = L"app";

// Values under the product key (and its sub-keys).
inline constexpr wchar_t kInstallPath[] = L"InstallPath";
inline constexpr wchar_t kPelloraData[] = L"PelloraData";
inline constexpr wchar_t kVersion[] = L"Version";
inline constexpr wchar_t kChannelId[] = L"ChannelId";
inline constexpr wchar_t kClientType[] = L"ClientType";
inline constexpr wchar_t kApiDebugMode[] = L"api_debug_mode";
inline constexpr wchar_t kExperimentId[] = L"ExperimentId";
inline constexpr wchar_t kAppStoreLaunchTime[] = L"AppStoreLaunchTime";
inline constexpr wchar_t kMsSdkDownRet[] = L"MsSdkDownRet";
inline constexpr wchar_t kVdiImageDiscType[] = L"VDIImageDiscType";

// A version that is not recorded, and an "Env" value that counts as absent.
inline constexpr wchar_t kUnrecordedVersion[] = L"1.0.0.0";
inline constexpr wchar_t kDefaultValue[] = L"DEFAULT_VALUE";

inline constexpr long long kDefaultChannelId = 2000;

}  // namespace product_names
