#include "src/shell/shell_links.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <map>
#include <optional>

#include <fmt/xchar.h>

#include "foundation/places/acting_as_user.h"
#include "foundation/command_line.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/places/plain_file_name.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"
#include "foundation/registry_mark.h"
#include "foundation/scoped_handle.h"
#include "foundation/shell_folders.h"
#include "foundation/text_encoding.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/usual_path_form.h"
#include "src/config/option_names.h"
#include "src/shell/link_file_bytes.h"
#include "src/shell/shell_integration_names.h"

namespace {

std::wstring LauncherPath() {
  return MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true) + L"\\" + product_files::kLauncher;
}

// A link file is small; anything larger at the name is not one of ours.
constexpr DWORD kMaxLinkFileBytes = 1 << 20;
// Names tried for the new file before it takes the link's name.
constexpr int kTemporaryNameAttempts = 16;

enum class NameHolder { kNothing, kOurLink, kOther };

std::function<void()>& FileWorkWatch() {
  static std::function<void()> watch;
  return watch;
}

// What holds `name` in the folder: nothing, a link of the product (a plain
// file of one name, read by handle), or anything else (someone's file, a
// folder, a link, a second name of a file elsewhere), which is left alone.
NameHolder HolderOf(const FolderView& folder, const std::wstring& name) {
  EntryRequest read;
  read.access = GENERIC_READ;
  read.share = FILE_SHARE_READ;
  ScopedFileHandle file;
  const DWORD error = OpenFolderEntry(folder, name, read, file);
  if (error == ERROR_FILE_NOT_FOUND) return NameHolder::kNothing;
  if (error != ERROR_SUCCESS) return NameHolder::kOther;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxLinkFileBytes) return NameHolder::kOther;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read_bytes = 0;
  if (!bytes.empty() && (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read_bytes, nullptr) ||
                         read_bytes != bytes.size())) {
    return NameHolder::kOther;
  }
  return LinkBytesTargetPellora(bytes) ? NameHolder::kOurLink : NameHolder::kOther;
}

// Writes the link file as the entry `name`: into a new file of a name of its
// own, made by handle, which then takes `name` by a rename relative to the
// folder. Whatever held `name` (a link included) is replaced as itself,
// never written through.
DWORD WriteLinkFile(const FolderView& folder, const std::wstring& name, const std::string& bytes) {
  EntryRequest create;
  create.opening = EntryOpening::kCreateNew;
  create.access = GENERIC_WRITE | DELETE;
  create.share = 0;
  ScopedFileHandle file;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && error == ERROR_FILE_EXISTS; ++attempt) {
    const std::wstring temporary = fmt::format(L"~{}.{}-{}.tmp", name, GetCurrentProcessId(), attempt);
    error = OpenFolderEntry(folder, temporary, create, file);
    if (error == ERROR_ALREADY_EXISTS) error = ERROR_FILE_EXISTS;
  }
  if (error != ERROR_SUCCESS) return error;
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
  } else {
    if (FileWorkWatch()) FileWorkWatch()();
    error = RenameFolderEntry(folder, file.get(), name, true);
  }
  if (error != ERROR_SUCCESS) {
    // The new file is ours alone (made new, shared with nobody): removed by
    // its own handle.
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
  }
  return error;
}

}  // namespace

bool PlaceLinkInFolder(const std::wstring& folder, ShortcutInfo& info, bool keep_existing, LinkFolderOwner owner) {
  const std::wstring name = info.link_path;
  if (!IsPlainFileName(name)) return false;
  // Made in memory, before the work in the folder.
  const std::optional<std::string> bytes = LinkFileBytes(info);
  if (!bytes) return false;

  std::optional<ActingAsUser> acting;
  if (owner == LinkFolderOwner::kUser) {
    acting.emplace();
    if (!acting->active()) {
      Log("link not placed, cannot act as the user, error: {}", acting->error());
      return false;
    }
  }
  // The folder the settings name is taken wherever it lies (for the user's
  // folders, acting as the user: only where the user may write); below it
  // nothing is looked up by a path again.
  HeldFolder held;
  if (const DWORD error = HoldFolderBelow(folder, L"", FolderCreation::kExistingOnly, held)) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      // Made by nobody but the user: the link waits for a folder that is.
      Log("link skipped, the folder does not exist: {}", WideToUtf8(folder));
    } else {
      Log("link not placed, folder refused, error: {}, folder: {}", error, WideToUtf8(folder));
    }
    return false;
  }
  const FolderView view = ViewOf(held);
  std::wstring chosen = name;
  const NameHolder holder = HolderOf(view, name);
  if (holder == NameHolder::kOther) {
    // Someone else's file holds the name: the link takes the second name,
    // and whatever holds that one is replaced.
    const std::filesystem::path path(name);
    chosen = path.stem().wstring() + shell_names::kRenamedLinkSuffix + path.extension().wstring();
  }
  info.link_path = UsualPathForm(held.path() + L"\\" + chosen);
  if (holder != NameHolder::kOther && keep_existing) return true;
  if (const DWORD error = WriteLinkFile(view, chosen, *bytes)) {
    Log("link not placed, error: {}, file: {}", error, WideToUtf8(info.link_path));
    return false;
  }
  // What the shell's own save tells the desktop and the start menu.
  SHChangeNotify(holder == NameHolder::kOurLink ? SHCNE_UPDATEITEM : SHCNE_CREATE, SHCNF_PATHW, info.link_path.c_str(),
                 nullptr);
  return true;
}

bool PlaceDesktopLink(ShortcutInfo& info, bool keep_existing) {
  // The user's settings name the desktop: it is looked up acting as the user
  // too, and its path taken whether or not the folder exists, so the shell
  // makes nothing there with the installer's rights and a missing desktop
  // is told apart in the log.
  const ActingAsUser acting;
  ProbeUserWork("desktop lookup");
  const auto folder = GetShellFolderPath(CSIDL_DESKTOP | CSIDL_FLAG_DONT_VERIFY);
  if (!folder || folder->empty()) {
    Log("desktop link skipped, the shell names no desktop folder");
    return false;
  }
  return PlaceLinkInFolder(*folder, info, keep_existing, LinkFolderOwner::kUser);
}

bool PlaceStartMenuLink(ShortcutInfo& info, bool keep_existing) {
  // All users' start menu: named by the machine's settings and written by
  // administrators only, so the work is the installer's own.
  const auto folder = GetShellFolderPath(CSIDL_COMMON_PROGRAMS);
  return folder && PlaceLinkInFolder(*folder, info, keep_existing, LinkFolderOwner::kAdministrators);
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

void SetLinkFileWorkWatchForTesting(std::function<void()> watch) { FileWorkWatch() = std::move(watch); }
