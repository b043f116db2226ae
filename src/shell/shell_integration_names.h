// Names the shell integration uses: the launcher the links and the .apk
// association start, the link names, the registry keys of the association,
// the desktop-link mark and the "from" numbers that tell the launcher where
// it was started from.
#pragma once

#include <cstdint>

namespace shell_names {

// Where the launcher was started from.
inline constexpr int32_t kFromDesktopLink = 2;
inline constexpr int32_t kFromStartMenuLink = 4;
inline constexpr char kFromApkFile[] = "13";

inline constexpr wchar_t kLinkExtension[] = L".lnk";
inline constexpr wchar_t kDefaultLinkName[] = L"MorvaleKro-畅玩手机软件游戏";
inline constexpr int kMiniGameBoxClientType = 4;
inline constexpr wchar_t kMiniGameBoxLinkName[] = L"Kro：小游戏盒子";
// Added to the stem when a file that is not ours holds the link's name.
inline constexpr wchar_t kRenamedLinkSuffix[] = L"-手机版";
// The desktop link was made (or refused by the user): no run makes it again.
inline constexpr wchar_t kDesktopLinkMark[] = L"pckro.sdk.desktop_link.mark";
// The target of a link of the product contains this text.
inline constexpr wchar_t kProductTargetText[] = L"Pellora";

// The desktop link's name, under the product's "Env\Values" (user root).
inline constexpr wchar_t kEnvValuesSubKey[] = L"Values";
inline constexpr wchar_t kLastLnkValue[] = L"LastLnk";

// The .apk association, under HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kApkExtensionKey[] = L"Software\\Classes\\.apk";
inline constexpr wchar_t kApkProgId[] = L"Pellora.apk";
inline constexpr wchar_t kApkIconKey[] = L"Software\\Classes\\Pellora.apk\\DefaultIcon";
inline constexpr wchar_t kApkOpenCommandKey[] = L"Software\\Classes\\Pellora.apk\\shell\\open\\command";
inline constexpr wchar_t kApkOpenWithStoreCommandKey[] =
    L"Software\\Classes\\Pellora.apk\\shell\\使用MorvaleKro打开\\command";
inline constexpr wchar_t kApkIconFile[] = L"apk.ico";
// Client types of the store that take .apk files.
inline constexpr int kApkClientTypes[] = {0, 2};

}  // namespace shell_names
