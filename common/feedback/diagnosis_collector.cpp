#include "common/feedback/diagnosis_collector.h"

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include <fmt/xchar.h>

#include "common/feedback/archive_plugin_source.h"
#include "common/feedback/diagnosis_log.h"
#include "common/feedback/diagnosis_names.h"
#include "common/feedback/event_log_export.h"
#include "common/feedback/link_safe_files.h"
#include "common/feedback/log_file_rules.h"
#include "foundation/places/acting_as_user.h"
#include "foundation/places/admin_only_entry_removal.h"
#include "foundation/places/admin_only_folder.h"
#include "foundation/places/drive_root_folder.h"
#include "foundation/file_system.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/product_names.h"
#include "foundation/places/temp_folders.h"
#include "foundation/text_encoding.h"
#include "foundation/places/user_work_probe.h"
#include "foundation/places/usual_path_form.h"
#include "kits/archive/compress.h"

namespace {

namespace fs = std::filesystem;
using diagnosis::kDiagnosisName;

// The removal of a failed collection's work folder retries a moment while
// files in it close.
constexpr int kWorkFolderRemoveAttempts = 10;
constexpr DWORD kWorkFolderRemovePauseMs = 100;

std::wstring Join(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

std::wstring FormatTag(const wchar_t* tag, const std::wstring& folder_name) {
  return fmt::format(fmt::runtime(tag), folder_name);
}

// Copies one file found at a source as "<tag><name>" when its name passes
// the log-file rule.
void CopyLogFile(const FolderView& work, std::wstring_view tag, const FolderView& folder, const std::wstring& name,
                 SourceReader reader) {
  if (!IsDiagnosisLogFile(WideToUtf8(name))) return;
  std::wstring target_name(tag);
  target_name += name;
  CopyPlainFile(folder, name, reader, work, target_name, diagnosis::kLogSizeLimit, LargerFile::kEndKept);
}

// Holds `sub_path` below `base` to read from with `reader`'s rights. What
// the installer reads with its own rights is reached from the drive's root,
// with no link anywhere on the way (the data folder itself included).
DWORD HoldSourceFolder(const std::wstring& base, std::wstring_view sub_path, SourceReader reader, HeldFolder& held) {
  if (reader == SourceReader::kInstaller) {
    return HoldFromDriveRoot(sub_path.empty() ? base : Join(base, sub_path), FolderCreation::kExistingOnly, held);
  }
  const ReaderRights rights(reader);
  return HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, held);
}

// The path below `base` that names `path`, which the product built by
// joining names to `base`; empty when it does not begin with it.
std::wstring SubPathBelow(const std::wstring& base, const std::wstring& path) {
  std::wstring_view root = base;
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.remove_suffix(1);
  if (root.empty() || path.size() <= root.size() + 1 || (path[root.size()] != L'\\' && path[root.size()] != L'/') ||
      CompareStringOrdinal(root.data(), static_cast<int>(root.size()), path.data(), static_cast<int>(root.size()),
                           TRUE) != CSTR_EQUAL) {
    return {};
  }
  return path.substr(root.size() + 1);
}

// Digits only, as the time in the names of the diagnosis's archives and work
// folders.
bool IsRunName(std::wstring_view name, std::wstring_view suffix) {
  const std::wstring prefix = std::wstring(kDiagnosisName) + L"-";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const std::wstring_view time = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return !time.empty() && time.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

// A work folder still held by its collection cannot be opened for deletion.
bool IsAbandoned(const FolderView& folder, std::wstring_view name) {
  ScopedFileHandle probe;
  const EntryRequest request{EntryKind::kFolder, EntryOpening::kOpenExisting, DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  const ActingAsUser as_user;
  ProbeUserWork("diagnosis removals");
  return OpenFolderEntry(folder, name, request, probe) == ERROR_SUCCESS;
}

// Removes an entry of the folder the archive goes to (the user's), by handle
// and as itself: a work folder of an earlier collection, which only
// administrators may change, with the installer's rights when it has the
// administrators-only form; anything else with the user's. False when
// something stays.
bool RemoveRunEntry(const FolderView& folder, std::wstring_view name) {
  if (RemoveAdminOnlyFolderEntry(folder, name) == ERROR_SUCCESS) return true;
  const ActingAsUser as_user;
  ProbeUserWork("diagnosis removals");
  const DWORD error = RemoveFolderEntry(folder, name);
  if (error == ERROR_SUCCESS) return true;
  Log("diagnosis: {} left, native code: {}", WideToUtf8(name), error);
  return false;
}

// Archives of earlier runs (one still being uploaded is open and stays) and
// work folders their collections left behind.
void RemoveEarlierRuns(const FolderView& folder, std::wstring_view keep_archive) {
  std::vector<FolderEntryInfo> entries;
  if (ListFolderEntries(folder.handle, entries) != ERROR_SUCCESS) return;
  for (const FolderEntryInfo& entry : entries) {
    const bool link = entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const bool is_folder = entry.attributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!is_folder && entry.name != keep_archive && IsRunName(entry.name, diagnosis::kArchiveExtension)) {
      RemoveRunEntry(folder, entry.name);
    } else if (is_folder && IsRunName(entry.name, L"") && (link || IsAbandoned(folder, entry.name))) {
      RemoveRunEntry(folder, entry.name);
    }
  }
}

// Empties the held work folder but for `keep`, listing it through a handle
// of its own: Wine gives a handle's first listing again when it is listed
// anew.
void ClearWorkFolder(const std::wstring& work_folder, const std::function<bool(std::wstring_view name)>& keep = {}) {
  HeldFolder listing;
  if (HoldFolderBelow(work_folder, L"", FolderCreation::kExistingOnly, listing)) return;
  if (const DWORD error = ClearFolder(ViewOf(listing), keep)) {
    Log("diagnosis: the work folder not cleared completely, native code: {}", error);
  }
}

// The files directly in the work folder, each under its own name, packed
// into the archive beside them.
bool PackWorkFolder(const std::wstring& work_folder, const std::wstring& archive_path,
                    const DiagnosisPluginFolders& plugin_folders) {
  archive::Plugin plugin;
  if (!LoadDiagnosisArchivePlugin(plugin, plugin_folders)) return false;
  HeldFolder listing;
  if (HoldFolderBelow(work_folder, L"", FolderCreation::kExistingOnly, listing)) return false;
  std::vector<archive::ArchiveItem> items;
  ForEachEntry(ViewOf(listing), [&](const FolderEntry& entry) {
    if (!entry.is_folder()) items.push_back({fs::path(Join(work_folder, entry.name)), entry.name});
  });
  archive::CompressOptions options;
  options.create_new = true;
  return archive::Compress(plugin, items, fs::path(archive_path), options).ok();
}

}  // namespace

void CollectSetupLogs(const FolderView& work) {
  // Only administrators may read the components' folders.
  const std::wstring data = MultiInst::Instance().GetDataPath();
  HeldFolder components;
  if (HoldSourceFolder(data, diagnosis::kComponentFolder, SourceReader::kInstaller, components)) return;
  ForEachEntryBelow(ViewOf(components), SourceReader::kInstaller, [&](const FolderEntry& entry) {
    if (!entry.is_folder()) return;
    const std::wstring below = SubPathBelow(components.path(), entry.path());
    if (below.empty()) return;
    CopyLogSource(FormatTag(diagnosis::kSetupTag, entry.name), data,
                  Join(Join(diagnosis::kComponentFolder, below), diagnosis::kLogsFolder), work,
                  SourceReader::kInstaller);
  });
}

void CollectEngineLogs(const std::wstring& engine_folder, const FolderView& work) {
  HeldFolder engine;
  if (HoldSourceFolder(engine_folder, L"", SourceReader::kUser, engine)) return;
  ForEachEntry(ViewOf(engine), [&](const FolderEntry& entry) {
    if (!entry.is_folder() || !IsVersionFolderName(WideToUtf8(entry.name))) return;
    CopyLogSource(FormatTag(diagnosis::kEngineTag, entry.name), engine_folder, Join(entry.name, diagnosis::kLogsFolder),
                  work, SourceReader::kUser);
  });
}

void CollectRenderLogs(const std::wstring& engine_folder, const FolderView& work) {
  HeldFolder engine;
  if (HoldSourceFolder(engine_folder, L"", SourceReader::kUser, engine) == ERROR_SUCCESS) {
    ForEachEntry(ViewOf(engine), [&](const FolderEntry& version) {
      if (!version.is_folder() || !IsVersionFolderName(WideToUtf8(version.name))) return;
      const std::wstring tag = FormatTag(diagnosis::kRenderTag, version.name);
      CopyLogSource(tag, engine_folder, Join(version.name, diagnosis::kRenderFolder), work, SourceReader::kUser);
      HeldFolder held;
      if (HoldSourceFolder(engine_folder, version.name, SourceReader::kUser, held)) return;
      ForEachEntry(ViewOf(held), [&](const FolderEntry& file) {
        if (file.is_folder()) return;
        const std::string name = WideToAnsi(file.name);
        bool prefixed = false;
        for (const char* prefix : diagnosis::kRenderLogPrefixes) prefixed = prefixed || name.starts_with(prefix);
        if (prefixed && name.ends_with(diagnosis::kRenderLogSuffix)) {
          CopyLogSource(tag, engine_folder, Join(version.name, file.name), work, SourceReader::kUser);
        }
      });
    });
  }
  const std::wstring data = MultiInst::Instance().GetDataPath();
  HeldFolder app;
  if (HoldSourceFolder(data, product_names::kDataAppFolder, SourceReader::kUser, app)) return;
  ForEachEntry(ViewOf(app), [&](const FolderEntry& file) {
    if (!file.is_folder() && file.name.starts_with(diagnosis::kAndroidLogPrefix)) {
      CopyLogSource(diagnosis::kAndroidTag, data, Join(product_names::kDataAppFolder, file.name), work,
                    SourceReader::kUser);
    }
  });
}

void CollectTempLogs(const FolderView& work) {
  // The product's temporary folder, reached from the user's.
  const std::wstring temp = GetUserTempFolder();
  if (temp.empty() || GetTempProductDir(0).empty()) return;
  const std::wstring product = Join(product_names::kVendor, product_names::kProduct);
  for (const diagnosis::TempLogFile& file : diagnosis::kTempLogFiles) {
    CopyLogSource(file.tag, temp, Join(product, file.name), work, SourceReader::kUser);
  }
}

void CopyLogSource(std::wstring_view tag, const std::wstring& base, std::wstring_view sub_path, const FolderView& work,
                   SourceReader reader) {
  if (base.empty() || sub_path.empty()) return;
  const size_t separator = sub_path.rfind(L'\\');
  const std::wstring_view above = separator == std::wstring_view::npos ? L"" : sub_path.substr(0, separator);
  const std::wstring name(separator == std::wstring_view::npos ? sub_path : sub_path.substr(separator + 1));
  // Held from `base` down: no folder on the way is a link, and none can
  // become one while the source is read.
  HeldFolder parent;
  if (HoldSourceFolder(base, above, reader, parent)) return;
  const FolderView parent_view = ViewOf(parent);
  FolderView folder;
  ScopedFileHandle folder_handle;
  DWORD error = ERROR_SUCCESS;
  {
    const ReaderRights rights(reader);
    error = OpenSubFolder(parent_view, name, EntryOpening::kOpenExisting, folder, folder_handle);
  }
  if (error == ERROR_SUCCESS) {
    ForEachEntryBelow(folder, reader, [&](const FolderEntry& entry) {
      if (!entry.is_folder()) CopyLogFile(work, tag, entry.folder, entry.name, reader);
    });
  } else if (error == ERROR_DIRECTORY || error == ERROR_FILE_EXISTS) {
    CopyLogFile(work, tag, parent_view, name, reader);  // a file stands there
  }
}

DiagnosisArchive CollectDiagnosis(const std::wstring& archive_path, const std::vector<std::wstring>& extra_files,
                                  const DiagnosisPluginFolders& plugin_folders) {
  const fs::path archive(archive_path);
  if (!archive.is_absolute() || !archive.has_filename() || !archive.has_stem()) return {};
  const std::wstring parent = archive.parent_path().wstring();
  const std::wstring name = archive.filename().wstring();
  const std::wstring work_name = archive.stem().wstring();
  // The folder the archive goes to is the user's (the product's temporary
  // folder): it is made and held with the user's rights, and whatever is in
  // the way goes by handle from it.
  HeldFolder parent_held;
  {
    const ActingAsUser as_user;
    ProbeUserWork("diagnosis removals");
    CreateDirectoriesIfMissing(parent);
    if (HoldFolderBelow(parent, L"", FolderCreation::kExistingOnly, parent_held)) return {};
  }
  const FolderView parent_view = ViewOf(parent_held);
  RemoveRunEntry(parent_view, name);
  RemoveEarlierRuns(parent_view, name);
  RemoveRunEntry(parent_view, work_name);
  // Only administrators may change the folder, and while it is held no one
  // can swap it: what is written into it and packed, and then uploaded, is
  // what was collected.
  HeldFolder held;
  if (TakeAdminOnlyFolder(UsualPathForm(parent_held.path()), work_name, held) != ERROR_SUCCESS) return {};
  const std::wstring work_folder = UsualPathForm(held.path());
  const FolderView work = ViewOf(held);
  ClearWorkFolder(work_folder);

  MultiInst& product = MultiInst::Instance();
  WriteDiagnosisLog(work_folder);
  ExportEventLogs(work_folder);
  CollectSetupLogs(work);
  const std::wstring engine_folder = product.GetProductInstallDir(ProductType::kApplication, true);
  CollectEngineLogs(engine_folder, work);
  CollectRenderLogs(engine_folder, work);
  CopyLogSource(diagnosis::kBoxTag, product.GetProductDir(ProductType::kBox, true), diagnosis::kLogsFolder, work,
                SourceReader::kUser);
  CopyLogSource(diagnosis::kImageTag, product.GetProductDir(ProductType::kImage, true), diagnosis::kLogsFolder, work,
                SourceReader::kUser);
  const std::wstring data = product.GetDataPath();
  CopyLogSource(diagnosis::kEngineDataTag, data, Join(product_names::kDataAppFolder, diagnosis::kLogsFolder), work,
                SourceReader::kUser);
  CollectTempLogs(work);
  const std::wstring user_temp = GetUserTempFolder();
  CopyLogSource(diagnosis::kRenderTempTag, user_temp, diagnosis::kRenderTempFolder, work, SourceReader::kUser);
  CopyLogSource(diagnosis::kZlbxTag, data, diagnosis::kZlbxFolder, work, SourceReader::kUser);
  CopyLogSource(diagnosis::kCloudSdkTag, user_temp, diagnosis::kCloudSdkFolder, work, SourceReader::kUser);
  // Reached from the user's roaming folder, which is only read: nothing is
  // made there.
  if (const std::optional<AppDataPlace> context_menu = GetAppDataPlace(diagnosis::kContextMenuAppDataFolder)) {
    CopyLogSource(diagnosis::kContextMenuTag, context_menu->user_folder, context_menu->sub_path, work,
                  SourceReader::kUser);
  } else {
    Log("diagnosis: no roaming folder, the context menu's files are skipped");
  }
  for (const std::wstring& extra : extra_files) {
    const fs::path extra_path(extra);
    HeldFolder extra_folder;
    if (!extra_path.is_absolute() ||
        HoldSourceFolder(extra_path.parent_path().wstring(), L"", SourceReader::kUser, extra_folder)) {
      continue;
    }
    const std::wstring extra_name = extra_path.filename().wstring();
    CopyPlainFile(ViewOf(extra_folder), extra_name, SourceReader::kUser, work, extra_name,
                  diagnosis::kExtraFileSizeLimit);
  }
  const std::wstring packed = Join(work_folder, name);
  if (!PackWorkFolder(work_folder, packed, plugin_folders)) {
    // Emptied while it is still held, so nothing can be put in meanwhile.
    ClearWorkFolder(work_folder);
    held.Release();
    for (int attempt = 0; attempt < kWorkFolderRemoveAttempts && !RemoveRunEntry(parent_view, work_name); ++attempt) {
      Sleep(kWorkFolderRemovePauseMs);
    }
    return {};
  }
  // Only the archive stays, in the held folder, until it has been uploaded.
  ClearWorkFolder(work_folder, [&name](std::wstring_view entry) { return entry == name; });
  return DiagnosisArchive(std::move(held), packed);
}
