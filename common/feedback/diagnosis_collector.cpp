#include "common/feedback/diagnosis_collector.h"

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <span>

#include <fmt/xchar.h>

#include "common/feedback/archive_plugin_source.h"
#include "common/feedback/diagnosis_log.h"
#include "common/feedback/diagnosis_names.h"
#include "common/feedback/event_log_export.h"
#include "common/feedback/link_safe_files.h"
#include "common/feedback/log_file_rules.h"
#include "foundation/admin_only_folder.h"
#include "foundation/file_system.h"
#include "foundation/held_folder.h"
#include "foundation/multi_inst.h"
#include "foundation/product_names.h"
#include "foundation/shell_folders.h"
#include "foundation/temp_folders.h"
#include "foundation/text_encoding.h"
#include "foundation/usual_path_form.h"
#include "kits/archive/compress.h"

namespace {

namespace fs = std::filesystem;
using diagnosis::kDiagnosisName;

// The removal of the work folder retries a moment while files in it close.
constexpr int kWorkFolderRemoveAttempts = 10;

std::wstring Join(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  path += name;
  return path;
}

std::wstring FormatTag(const wchar_t* tag, const std::wstring& folder_name) {
  return fmt::format(fmt::runtime(tag), folder_name);
}

// Copies one entry found at a source as "<tag><name>" when its name passes
// the log-file rule; folders are not copied (only files reach the archive).
void CopyLogFile(const std::wstring& work_folder, std::wstring_view tag, const std::wstring& path,
                 const std::wstring& name) {
  if (!IsDiagnosisLogFile(WideToUtf8(name))) return;
  std::wstring target_name(tag);
  target_name += name;
  CopyPlainFile(path, Join(work_folder, target_name), diagnosis::kLogSizeLimit, LargerFile::kEndKept);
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
bool IsAbandoned(const std::wstring& folder) {
  ScopedFileHandle probe(CreateFileW(folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                     nullptr));
  return probe.valid();
}

// Archives of earlier runs (one still being uploaded is open and stays) and
// work folders their collections left behind.
void RemoveEarlierRuns(const std::wstring& folder, std::wstring_view keep_archive) {
  WIN32_FIND_DATAW data{};
  ScopedFindHandle find(FindFirstFileExW(Join(folder, std::wstring(kDiagnosisName) + L"-*").c_str(), FindExInfoBasic,
                                         &data, FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    const std::wstring name = data.cFileName;
    const std::wstring path = Join(folder, name);
    const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    const bool is_folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (!is_folder && name != keep_archive && IsRunName(name, diagnosis::kArchiveExtension)) {
      DeleteFileW(path.c_str());  // a link goes itself
    } else if (is_folder && IsRunName(name, L"") && (link || IsAbandoned(path))) {
      RemoveFolderTree(path, 1);
    }
  } while (FindNextFileW(find.get(), &data));
}

// The files directly in the work folder, each under its own name, packed
// into the archive beside them.
bool PackWorkFolder(const std::wstring& work_folder, const std::wstring& archive_path,
                    const DiagnosisPluginFolders& plugin_folders) {
  archive::Plugin plugin;
  if (!LoadDiagnosisArchivePlugin(plugin, plugin_folders)) return false;
  std::vector<archive::ArchiveItem> items;
  ForEachEntry(work_folder, [&items](const FolderEntry& entry) {
    if (!entry.is_folder()) items.push_back({fs::path(entry.path), entry.name});
  });
  archive::CompressOptions options;
  options.create_new = true;
  return archive::Compress(plugin, items, fs::path(archive_path), options).ok();
}

}  // namespace

void CollectSetupLogs(const std::wstring& work_folder) {
  const std::wstring data = MultiInst::Instance().GetDataPath();
  HeldFolder components;
  if (HoldFolderBelow(data, diagnosis::kComponentFolder, FolderCreation::kExistingOnly, components)) return;
  ForEachEntryBelow(components.path(), [&](const FolderEntry& entry) {
    if (!entry.is_folder()) return;
    const std::wstring below = SubPathBelow(components.path(), entry.path);
    if (below.empty()) return;
    CopyLogSource(FormatTag(diagnosis::kSetupTag, entry.name), data,
                  Join(Join(diagnosis::kComponentFolder, below), diagnosis::kLogsFolder), work_folder);
  });
}

void CollectEngineLogs(const std::wstring& engine_folder, const std::wstring& work_folder) {
  ForEachEntry(engine_folder, [&](const FolderEntry& entry) {
    if (!entry.is_folder() || !IsVersionFolderName(WideToUtf8(entry.name))) return;
    CopyLogSource(FormatTag(diagnosis::kEngineTag, entry.name), engine_folder, Join(entry.name, diagnosis::kLogsFolder),
                  work_folder);
  });
}

void CollectRenderLogs(const std::wstring& engine_folder, const std::wstring& work_folder) {
  ForEachEntry(engine_folder, [&](const FolderEntry& version) {
    if (!version.is_folder() || !IsVersionFolderName(WideToUtf8(version.name))) return;
    const std::wstring tag = FormatTag(diagnosis::kRenderTag, version.name);
    CopyLogSource(tag, engine_folder, Join(version.name, diagnosis::kRenderFolder), work_folder);
    HeldFolder held;
    if (HoldFolderBelow(engine_folder, version.name, FolderCreation::kExistingOnly, held)) return;
    ForEachEntry(held.path(), [&](const FolderEntry& file) {
      if (file.is_folder()) return;
      const std::string name = WideToAnsi(file.name);
      bool prefixed = false;
      for (const char* prefix : diagnosis::kRenderLogPrefixes) prefixed = prefixed || name.starts_with(prefix);
      if (prefixed && name.ends_with(diagnosis::kRenderLogSuffix)) {
        CopyLogSource(tag, engine_folder, Join(version.name, file.name), work_folder);
      }
    });
  });
  const std::wstring data = MultiInst::Instance().GetDataPath();
  HeldFolder app;
  if (HoldFolderBelow(data, product_names::kDataAppFolder, FolderCreation::kExistingOnly, app)) return;
  ForEachEntry(app.path(), [&](const FolderEntry& file) {
    if (!file.is_folder() && file.name.starts_with(diagnosis::kAndroidLogPrefix)) {
      CopyLogSource(diagnosis::kAndroidTag, data, Join(product_names::kDataAppFolder, file.name), work_folder);
    }
  });
}

void CollectTempLogs(const std::wstring& work_folder) {
  // The product's temporary folder, reached from the user's.
  const std::wstring temp = GetUserTempFolder();
  if (temp.empty() || GetTempProductDir(0).empty()) return;
  const std::wstring product = Join(product_names::kVendor, product_names::kProduct);
  for (const diagnosis::TempLogFile& file : diagnosis::kTempLogFiles) {
    CopyLogSource(file.tag, temp, Join(product, file.name), work_folder);
  }
}

void CopyLogSource(std::wstring_view tag, const std::wstring& base, std::wstring_view sub_path,
                   const std::wstring& work_folder) {
  if (base.empty() || sub_path.empty()) return;
  const size_t separator = sub_path.rfind(L'\\');
  const std::wstring_view above = separator == std::wstring_view::npos ? L"" : sub_path.substr(0, separator);
  const std::wstring name(separator == std::wstring_view::npos ? sub_path : sub_path.substr(separator + 1));
  // Held from `base` down: no folder on the way is a link, and none can
  // become one while the source is read.
  HeldFolder parent;
  if (HoldFolderBelow(base, above, FolderCreation::kExistingOnly, parent)) return;
  const std::wstring source = Join(parent.path(), name);
  switch (GetPathKind(source)) {
    case PathKind::kFile: CopyLogFile(work_folder, tag, source, name); return;
    case PathKind::kFolder: {
      HeldFolder folder;
      if (HoldFolderBelow(base, sub_path, FolderCreation::kExistingOnly, folder)) return;
      ForEachEntryBelow(folder.path(), [&](const FolderEntry& entry) {
        if (!entry.is_folder()) CopyLogFile(work_folder, tag, entry.path, entry.name);
      });
      return;
    }
    case PathKind::kMissing:
    case PathKind::kLink: return;
  }
}

DiagnosisArchive CollectDiagnosis(const std::wstring& archive_path, const std::vector<std::wstring>& extra_files,
                                  const DiagnosisPluginFolders& plugin_folders) {
  const fs::path archive(archive_path);
  if (!archive.is_absolute() || !archive.has_filename() || !archive.has_stem()) return {};
  const std::wstring parent = archive.parent_path().wstring();
  const std::wstring name = archive.filename().wstring();
  const std::wstring work_name = archive.stem().wstring();
  RemoveFolderTree(archive_path, 1);
  RemoveEarlierRuns(parent, name);

  const std::wstring work_path = Join(parent, work_name);
  if (GetPathKind(work_path) != PathKind::kMissing) RemoveFolderTree(work_path, 1);
  // Only administrators may change the folder, and while it is held no one
  // can swap it: what is written into it and packed, and then uploaded, is
  // what was collected.
  HeldFolder held;
  CreateDirectoriesIfMissing(parent);
  if (TakeAdminOnlyFolder(parent, work_name, held) != ERROR_SUCCESS) return {};
  const std::wstring work_folder = UsualPathForm(held.path());
  RemoveFolderContents(work_folder, [](std::wstring_view) { return false; });

  MultiInst& product = MultiInst::Instance();
  WriteDiagnosisLog(work_folder);
  ExportEventLogs(work_folder);
  CollectSetupLogs(work_folder);
  const std::wstring engine_folder = product.GetProductInstallDir(ProductType::kApplication, true);
  CollectEngineLogs(engine_folder, work_folder);
  CollectRenderLogs(engine_folder, work_folder);
  CopyLogSource(diagnosis::kBoxTag, product.GetProductDir(ProductType::kBox, true), diagnosis::kLogsFolder,
                work_folder);
  CopyLogSource(diagnosis::kImageTag, product.GetProductDir(ProductType::kImage, true), diagnosis::kLogsFolder,
                work_folder);
  const std::wstring data = product.GetDataPath();
  CopyLogSource(diagnosis::kEngineDataTag, data, Join(product_names::kDataAppFolder, diagnosis::kLogsFolder),
                work_folder);
  CollectTempLogs(work_folder);
  const std::wstring user_temp = GetUserTempFolder();
  CopyLogSource(diagnosis::kRenderTempTag, user_temp, diagnosis::kRenderTempFolder, work_folder);
  CopyLogSource(diagnosis::kZlbxTag, data, diagnosis::kZlbxFolder, work_folder);
  CopyLogSource(diagnosis::kCloudSdkTag, user_temp, diagnosis::kCloudSdkFolder, work_folder);
  // Reached from the user's roaming application data.
  const std::wstring context_menu = product.GetAppDataDir(diagnosis::kContextMenuAppDataFolder, true);
  const std::wstring roaming = GetShellFolderPath(CSIDL_APPDATA).value_or(L"");
  CopyLogSource(diagnosis::kContextMenuTag, roaming, SubPathBelow(roaming, context_menu), work_folder);
  for (const std::wstring& extra : extra_files) {
    CopyPlainFile(extra, Join(work_folder, fs::path(extra).filename().wstring()), diagnosis::kExtraFileSizeLimit);
  }
  const std::wstring packed = Join(work_folder, name);
  if (!PackWorkFolder(work_folder, packed, plugin_folders)) {
    held.Release();
    RemoveFolderTree(work_folder, kWorkFolderRemoveAttempts);
    return {};
  }
  // Only the archive stays, in the held folder, until it has been uploaded.
  RemoveFolderContents(work_folder, [&name](std::wstring_view entry) { return entry == name; });
  return DiagnosisArchive(std::move(held), packed);
}
