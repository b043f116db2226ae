// File names of the product's programs and files: the store and the engine
// in the application's versioned folder, the launcher and the uninstaller in
// its install folder, each component's setup program, the store's interface
// library, the archive plug-in the installer writes out, this installer, and
// the files of the application's folder that the probes use.
#pragma once

namespace product_files {

inline constexpr wchar_t kStore[] = L"PelloraStore.exe";
inline constexpr wchar_t kEngine[] = L"Pellora.exe";
inline constexpr wchar_t kLauncher[] = L"PelloraLauncher.exe";
inline constexpr wchar_t kUninstaller[] = L"Uninstall.exe";
inline constexpr wchar_t kComponentSetup[] = L"Setup.exe";
inline constexpr wchar_t kStoreUiLibrary[] = L"store_ui_dll.dll";
inline constexpr wchar_t kArchivePlugin[] = L"7za.dll";
inline constexpr wchar_t kInstaller[] = L"PelloraInstaller.exe";
// Beside the store and the engine: the engine's OpenGL check program and its
// virtualisation driver, and the maker's device-identifier library.
inline constexpr wchar_t kOpenglChecker[] = L"opengl_checker.exe";
inline constexpr wchar_t kVtDriver[] = L"cpuinfo_signed.sys";
inline constexpr wchar_t kVeskoLibrary[] = L"vesko.dll";

// The same names as UTF-8, where they go into option values, object names
// and reports.
inline constexpr char kStoreUtf8[] = "PelloraStore.exe";
inline constexpr char kInstallerUtf8[] = "PelloraInstaller.exe";

}  // namespace product_files
