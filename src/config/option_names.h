// Names of the command-line options: the installer's own, as the store, the
// resume task and a newer installer write them ("--name=value" or "--name
// value"), and those the installer writes for the product's other programs.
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

// The launcher's options.
namespace launcher_option {

inline constexpr char kFrom[] = "from";
inline constexpr char kLaunchProcName[] = "launch-proc-name";
inline constexpr char kLocalInstall[] = "local-install";
inline constexpr char kAutoContinueInstall[] = "auto-continue-install";

}  // namespace launcher_option

// The store's options.
namespace store_option {

inline constexpr char kFrom[] = "from";
inline constexpr char kPseudoProtocol[] = "pseudo-protocol";
inline constexpr char kSilent[] = "silent";

}  // namespace store_option

// The options of a component's setup program; a switch is on with "1".
namespace setup_option {

inline constexpr char kInstall[] = "install";
inline constexpr char kInstallEngine[] = "install-engine";
inline constexpr char kNoDesktopLink[] = "no-create-desktop-link";
inline constexpr char kNoService[] = "no-create-service";
inline constexpr char kNoStartMenuLink[] = "no-create-start-menu-link";
inline constexpr char kOn[] = "1";

}  // namespace setup_option

// The uninstaller's options.
namespace uninstaller_option {

inline constexpr char kCancelInstall[] = "cancel-install";
inline constexpr char kForceUninstall[] = "force-uninstall";
// Written into the uninstall entry's command line.
inline constexpr wchar_t kOemUninstall[] = L"oem-uninstall";
inline constexpr wchar_t kUninstallEntry[] = L"uninstall-entry";

}  // namespace uninstaller_option
