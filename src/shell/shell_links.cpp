#include "src/shell/shell_links.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <map>

#include "foundation/command_line.h"
#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/registry_mark.h"
#include "foundation/shell_folders.h"
#include "src/config/option_names.h"
#include "src/shell/shell_integration_names.h"

using Microsoft::WRL::ComPtr;

namespace {

std::wstring LauncherPath() {
  return MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true) + L"\\" + product_files::kLauncher;
}

ComPtr<IShellLinkW> CreateShellLinkObject() {
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)))) return nullptr;
  return link;
}

}  // namespace

bool PlaceLinkInFolder(const std::wstring& folder, ShortcutInfo& info, bool keep_existing) {
  std::filesystem::path path = std::filesystem::path(folder) / info.link_path;
  if (!FileExists(path.wstring()) || IsLinkToPellora(path.wstring())) {
    info.link_path = path.wstring();
    if (keep_existing) return true;
    return CreateShellLink(info);
  }
  // Someone else's file holds the name: the link takes the second name, and
  // whatever holds that one is replaced.
  path.replace_filename(path.stem().wstring() + shell_names::kRenamedLinkSuffix + path.extension().wstring());
  info.link_path = path.wstring();
  if (FileExists(info.link_path)) DeleteFileW(info.link_path.c_str());
  return CreateShellLink(info);
}

bool PlaceDesktopLink(ShortcutInfo& info, bool keep_existing) {
  const auto folder = GetShellFolderPath(CSIDL_DESKTOP | CSIDL_FLAG_CREATE);
  return folder && PlaceLinkInFolder(*folder, info, keep_existing);
}

bool PlaceStartMenuLink(ShortcutInfo& info, bool keep_existing) {
  const auto folder = GetShellFolderPath(CSIDL_COMMON_PROGRAMS);
  return folder && PlaceLinkInFolder(*folder, info, keep_existing);
}

bool CreateLauncherShortcut(LinkFolderFunction place, int32_t from) {
  ShortcutInfo info;
  info.target = LauncherPath();
  info.arguments = BuildCommandLine(
      {{launcher_option::kFrom, std::to_string(from)}, {launcher_option::kLaunchProcName, product_files::kStoreUtf8}});
  std::wstring name = shell_names::kDefaultLinkName;
  if (from == shell_names::kFromDesktopLink) {
    name = GetDesktopLinkName();
    SaveLastLnk(name);
  }
  info.link_path = name + shell_names::kLinkExtension;
  return place(info, false);
}

void CreateDesktopLinkOnce() {
  if (CreateLauncherShortcut(PlaceDesktopLink, shell_names::kFromDesktopLink)) {
    RegistryMark(shell_names::kDesktopLinkMark).SetMark();
  }
}

std::wstring GetDesktopLinkName() {
  static const std::map<int, std::wstring> names = {
      {shell_names::kMiniGameBoxClientType, shell_names::kMiniGameBoxLinkName}};
  const auto found = names.find(MultiInst::Instance().GetClientType());
  return found == names.end() ? shell_names::kDefaultLinkName : found->second;
}

void SaveLastLnk(const std::wstring& name) {
  RegWriteString(HKEY_CURRENT_USER, RegView::k64,
                 MultiInst::Instance().GetEnvKey() + L"\\" + shell_names::kEnvValuesSubKey, shell_names::kLastLnkValue,
                 name);
}

bool IsLinkToPellora(const std::wstring& link_path) {
  const ComPtr<IShellLinkW> link = CreateShellLinkObject();
  if (!link) return false;
  ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file)) || FAILED(file->Load(link_path.c_str(), STGM_READ))) return false;
  wchar_t target[MAX_PATH] = {};
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH | SLGP_UNCPRIORITY))) return false;
  return std::wstring_view(target).find(shell_names::kProductTargetText) != std::wstring_view::npos;
}

bool CreateShellLink(const ShortcutInfo& info) {
  const ComPtr<IShellLinkW> link = CreateShellLinkObject();
  if (!link) return false;
  link->SetPath(info.target.c_str());
  link->SetDescription(info.description.c_str());
  if (!info.arguments.empty()) link->SetArguments(info.arguments.c_str());
  if (!info.icon_location.empty()) link->SetIconLocation(info.icon_location.c_str(), 0);
  ComPtr<IPersistFile> file;
  if (FAILED(link.As(&file))) return false;
  return file->Save(info.link_path.c_str(), TRUE) == S_OK;
}
