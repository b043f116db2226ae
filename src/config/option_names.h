// Names of the installer's command-line options, as the store, the resume
// task and a newer installer write them ("--name=value" or "--name value").
#pragma once

namespace option {

inline constexpr wchar_t kForceChannel[] = L"force-channel";
inline constexpr wchar_t kMode[] = L"mode";
inline constexpr wchar_t kPullupType[] = L"pullup-type";
inline constexpr wchar_t kShowInstallTips[] = L"show-install-tips";
inline constexpr wchar_t kDisableSelfUpdate[] = L"disable-self-update";
inline constexpr wchar_t kFullInstall[] = L"full-install";
inline constexpr wchar_t kAutoStartMarket[] = L"auto-start-market";
inline constexpr wchar_t kClientType[] = L"client-type";
inline constexpr wchar_t kCreateDesktopLink[] = L"create-desktop-link";
inline constexpr wchar_t kCreateStartMenuLink[] = L"create-start-menu-link";
inline constexpr wchar_t kEngineType[] = L"engine-type";
inline constexpr wchar_t kInstallAction[] = L"install-action";
inline constexpr wchar_t kInstallUi[] = L"install-ui";
inline constexpr wchar_t kAppInstallMode[] = L"app-install-mode";
inline constexpr wchar_t kAutoAuthorize[] = L"auto-authorize";
inline constexpr wchar_t kAutoContinueInstall[] = L"auto-continue-install";
inline constexpr wchar_t kAppId[] = L"app-id";
inline constexpr wchar_t kFromSource[] = L"from-source";
inline constexpr wchar_t kFrom[] = L"from";
inline constexpr wchar_t kDownloadDirectory[] = L"download-directory";
inline constexpr wchar_t kPseudoProtocol[] = L"pseudo-protocol";
inline constexpr wchar_t kSdkProduct[] = L"sdk-product";
inline constexpr wchar_t kWindowConfig[] = L"window-config";

}  // namespace option
