#include "common/feedback/diagnosis_collector.h"

#include <windows.h>

#include <filesystem>
#include <span>

#include <fmt/xchar.h>

#include "common/feedback/archive_plugin_source.h"
#include "common/feedback/diagnosis_log.h"
#include "common/feedback/diagnosis_names.h"
#include "common/feedback/event_log_export.h"
#include "common/feedback/link_safe_files.h"
#include "common/feedback/log_file_rules.h"
#include "common/feedback/system_time_ticks.h"
#include "foundation/admin_only_folder.h"
#include "foundation/file_system.h"
#include "foundation/multi_inst.h"
#include "foundation/temp_folders.h"
#include "foundation/text_encoding.h"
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
  CopyPlainFile(path, Join(work_folder, target_name));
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

// The files directly in the work folder, each under its own name.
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
  const std::wstring components = Join(MultiInst::Instance().GetDataPath(), diagnosis::kComponentFolder);
  ForEachEntryBelow(components, [&work_folder](const FolderEntry& entry) {
    if (!entry.is_folder()) return;
    CopyLogFolder(FormatTag(diagnosis::kSetupTag, entry.name), Join(entry.path, diagnosis::kLogsFolder), work_folder);
  });
}

void CollectEngineLogs(const std::wstring& engine_folder, const std::wstring& work_folder) {
  ForEachEntry(engine_folder, [&work_folder](const FolderEntry& entry) {
    if (!entry.is_folder() || !IsVersionFolderName(WideToUtf8(entry.name))) return;
    CopyLogFolder(FormatTag(diagnosis::kEngineTag, entry.name), Join(entry.path, diagnosis::kLogsFolder), work_folder);
  });
}

void CollectRenderLogs(const std::wstring& engine_folder, const std::wstring& work_folder) {
  ForEachEntry(engine_folder, [&work_folder](const FolderEntry& version) {
    if (!version.is_folder() || !IsVersionFolderName(WideToUtf8(version.name))) return;
    const std::wstring tag = FormatTag(diagnosis::kRenderTag, version.name);
    CopyLogFolder(tag, Join(version.path, diagnosis::kRenderFolder), work_folder);
    ForEachEntry(version.path, [&](const FolderEntry& file) {
      if (file.is_folder()) return;
      const std::string name = WideToAnsi(file.name);
      bool prefixed = false;
      for (const char* prefix : diagnosis::kRenderLogPrefixes) prefixed = prefixed || name.starts_with(prefix);
      if (prefixed && name.ends_with(diagnosis::kRenderLogSuffix)) CopyLogFolder(tag, file.path, work_folder);
    });
  });
  ForEachEntry(MultiInst::Instance().GetDataAppDir(), [&work_folder](const FolderEntry& file) {
    if (!file.is_folder() && file.name.starts_with(diagnosis::kAndroidLogPrefix)) {
      CopyLogFolder(diagnosis::kAndroidTag, file.path, work_folder);
    }
  });
}

void CollectTempLogs(const std::wstring& work_folder) {
  const std::wstring temp = GetTempProductDir(0);
  if (temp.empty()) return;
  for (const diagnosis::TempLogFile& file : diagnosis::kTempLogFiles) {
    CopyLogFolder(file.tag, Join(temp, file.name), work_folder);
  }
}

void CopyLogFolder(std::wstring_view tag, const std::wstring& source, const std::wstring& work_folder) {
  switch (GetPathKind(source)) {
    case PathKind::kFile: CopyLogFile(work_folder, tag, source, fs::path(source).filename().wstring()); return;
    case PathKind::kFolder:
      ForEachEntryBelow(source, [&](const FolderEntry& entry) {
        if (!entry.is_folder()) CopyLogFile(work_folder, tag, entry.path, entry.name);
      });
      return;
    case PathKind::kMissing:
    case PathKind::kLink: return;
  }
}

bool CollectDiagnosis(const std::wstring& archive_path, const std::vector<std::wstring>& extra_files,
                      const DiagnosisPluginFolders& plugin_folders) {
  const fs::path archive(archive_path);
  if (!archive.is_absolute() || !archive.has_filename()) return false;
  const std::wstring parent = archive.parent_path().wstring();
  RemoveFolderTree(archive_path, 1);
  RemoveEarlierRuns(parent, archive.filename().wstring());

  const std::wstring work_folder = Join(parent, fmt::format(L"{}-{}", kDiagnosisName, SystemTimeTicks()));
  if (GetPathKind(work_folder) != PathKind::kMissing) RemoveFolderTree(work_folder, 1);
  bool written = false;
  {
    // Only administrators may change the folder, and while it is held no one
    // can swap it: what is written into it and packed is what was collected.
    ScopedFileHandle held;
    if (MakeAdminOnlyFolder(work_folder, held) != ERROR_SUCCESS) return false;
    RemoveFolderContents(work_folder, [](std::wstring_view) { return false; });

    MultiInst& product = MultiInst::Instance();
    WriteDiagnosisLog(work_folder);
    ExportEventLogs(work_folder);
    CollectSetupLogs(work_folder);
    const std::wstring engine_folder = product.GetProductInstallDir(ProductType::kApplication, true);
    CollectEngineLogs(engine_folder, work_folder);
    CollectRenderLogs(engine_folder, work_folder);
    CopyLogFolder(diagnosis::kBoxTag, Join(product.GetProductDir(ProductType::kBox, true), diagnosis::kLogsFolder),
                  work_folder);
    CopyLogFolder(diagnosis::kImageTag, Join(product.GetProductDir(ProductType::kImage, true), diagnosis::kLogsFolder),
                  work_folder);
    CopyLogFolder(diagnosis::kEngineDataTag, Join(product.GetDataAppDir(), diagnosis::kLogsFolder), work_folder);
    CollectTempLogs(work_folder);
    const std::wstring user_temp = GetUserTempFolder();
    if (!user_temp.empty()) {
      CopyLogFolder(diagnosis::kRenderTempTag, Join(user_temp, diagnosis::kRenderTempFolder), work_folder);
    }
    CopyLogFolder(diagnosis::kZlbxTag, Join(product.GetDataPath(), diagnosis::kZlbxFolder), work_folder);
    if (!user_temp.empty()) {
      CopyLogFolder(diagnosis::kCloudSdkTag, Join(user_temp, diagnosis::kCloudSdkFolder), work_folder);
    }
    CopyLogFolder(diagnosis::kContextMenuTag, product.GetAppDataDir(diagnosis::kContextMenuAppDataFolder, true),
                  work_folder);
    for (const std::wstring& extra : extra_files) {
      CopyPlainFile(extra, Join(work_folder, fs::path(extra).filename().wstring()), diagnosis::kExtraFileSizeLimit);
    }
    written = PackWorkFolder(work_folder, archive_path, plugin_folders);
  }
  RemoveFolderTree(work_folder, kWorkFolderRemoveAttempts);
  return written;
}
