// The install stage of a fresh install: the archive plug-in is written out
// where only administrators can write and loaded only when its bytes equal
// the copy the program carries; then every component is extracted into its
// folder (administrators-only and held from before the download until its
// setup program runs, since that program runs elevated from there), checked
// and set up from the very file extracted, and the product registered.
#include <windows.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <span>

#include "foundation/command_line.h"
#include "foundation/elapsed.h"
#include "foundation/file_system.h"
#include "foundation/places/held_folder.h"
#include "foundation/local_tables/oem_source_counter.h"
#include "foundation/logger.h"
#include "foundation/md5.h"
#include "foundation/product_files.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"
#include "kits/archive/carried_plugin.h"
#include "kits/archive/extract.h"
#include "src/config/global_config.h"
#include "src/config/option_names.h"
#include "src/events/install_events.h"
#include "src/impl/checked_archive.h"
#include "src/impl/component_list.h"
#include "src/impl/install.h"
#include "src/impl/post_setup_steps.h"
#include "src/shell/registration_names.h"
#include "src/tool/install_resources.h"

namespace fs = std::filesystem;

namespace {

// Writes of the plug-in when the file changed between writing and loading.
constexpr int kPluginWrites = 2;

constexpr int kExtractAttempts = 3;

// Files the store client's archive must hold, relative to its folder.
constexpr const wchar_t* kStoreClientKeyFiles[] = {product_files::kLauncher, product_files::kUninstaller,
                                                   L"resources\\icon\\apk.ico"};

// The stage reported per component by ReportInstallerStage.
constexpr int32_t kComponentInstallReportStage = 3;

JobFailure PluginFailure(const std::wstring& path, int32_t code) {
  return {.code = kInstReleasePluginFailed, .details = {code}, .message = WideToUtf8(path)};
}

JobFailure ExtractFailure(int32_t code) { return {.code = kInstExtractFailed, .details = {code}}; }

JobFailure FolderFailure(DWORD error) { return ExtractFailure(static_cast<int32_t>(HRESULT_FROM_WIN32(error))); }

JobFailure SetupFailure(DWORD code) { return {.code = kInstSetupFailed, .details = {static_cast<int32_t>(code)}}; }

}  // namespace

int32_t Install::InstallStage() {
  NotifyInstallStart();
  if (!RequestCompInfo()) return BadExit("request compinfo fail");
  if (!SetPreRegistry()) return BadExit("set pre registery fail");
  Log("set pre registery success");
  if (!ReleaseUnzipTool()) return BadExit("release 7za fail");
  // From the store's setup on the product would count as installed: should
  // this run end before its last step, the next run continues it.
  if (!RecordPendingInstall(RecordOfThisRun())) Log("record pending install fail");
  const bool installed = InstallComps();
  unzip_tool_ = archive::Plugin();
  if (!installed) return BadExit("install comps fail");
  Log("install comps success");
  if (!SetPostRegistry()) return BadExit("set post registery fail");
  Log("set post registery success");
  SetUninstallRegistry();
  SetAutoStartSwitches();
  ForgetCachedComponentList();
  static OemSourceCounter oem_source_counter;
  oem_source_counter.Mark(registration_names::kOemSource);
  NotifyInstallEnd();
  return kInstSuccess;
}

bool Install::ReleaseUnzipTool() {
  // The folder is this run's install-resources folder, administrators-only,
  // on a local fixed drive and held; the plug-in is written into it by handle.
  const std::wstring& path = plugin_path();
  if (path.empty()) {
    Log("no folder for the plug-in");
    RecordFailure(PluginFailure(path, static_cast<int32_t>(ERROR_PATH_NOT_FOUND)));
    return false;
  }
  for (int write = 1; write <= kPluginWrites; ++write) {
    if (const DWORD error = WriteInstallResource(product_files::kArchivePlugin, archive::CarriedPlugin())) {
      Log("ReleaseRC false, file path: {}, native code: {}", WideToUtf8(path), error);
      RecordFailure(PluginFailure(path, static_cast<int32_t>(error)));
      return false;
    }
    if (stage_seams_.plugin_written) stage_seams_.plugin_written(path);
    if (!WaitForFileLanded({path})) return false;
    const archive::ArchiveResult loaded = unzip_tool_.LoadVerified(path, archive::CarriedPlugin());
    if (loaded.ok()) return true;
    Log("load 7za fail, code: {:#010x}, message: {}", static_cast<uint32_t>(loaded.code), loaded.message);
    // Only a file that changed after it was written is worth a second write.
    if (loaded.code != TRUST_E_BAD_DIGEST || write == kPluginWrites) {
      RecordFailure(PluginFailure(path, static_cast<int32_t>(loaded.code)));
      return false;
    }
  }
  return false;
}

bool Install::InstallComps() {
  // The setups an earlier run of this install completed are not run again.
  for (size_t index = setups_completed_; index < components_.size(); ++index) {
    // Taken before the download in a run that downloads; an install-only run
    // takes them here, keeping what the earlier elevated run left. The
    // folders of components already set up are the product's now and stay as
    // they are (one let go is taken again only should its name come twice).
    if (!TakeComponentFolders(FolderFailure, index)) return false;
    const data::Component& component = components_[index];
    SetCurrentComponent(component.name);
    component_install_start_ = std::chrono::steady_clock::now();
    ReportInstallerStage(kComponentInstallReportStage, true, component.type, 0);
    const HeldFolder& target = extraction_folders_.at(component.name);
    NotifyInstalling(index, components_.size(), component.type);
    Log("start install {}", component.name);
    if (!UnzipComponent(component, target)) {
      if (component.type == kComponentEngine) ReportEngineInstallFailed("extract error");
      return false;
    }
    Log("extract file success");
    // A component that lacks a key file is refused before anything of it
    // starts. Held from then on: what starts is the program extracted.
    if (!CheckComponentIntegrity(component, target.path())) return false;
    HeldProgram setup;
    if (!HoldSetup(target, setup) || !ExecuteSetup(component, setup)) {
      if (component.type == kComponentEngine) ReportEngineInstallFailed("execute setup error");
      return false;
    }
    Log("execute setup success");
    setups_completed_ = index + 1;
    if (!RecordPendingInstall(RecordOfThisRun())) Log("record pending install fail");
    if (component.type == kComponentEngine) ReportWithCommonParams("engine_installed");
    ReportInstallerStage(kComponentInstallReportStage, false, component.type,
                         MillisecondsSince(component_install_start_));
    // The SDK's install interface keeps no archive behind.
    if (GConfig->install_ui == 1) RemoveFolderEntry(ArchiveFolder(), Utf8ToWide(ArchiveName(component)));
    Log("install success {}", component.name);
  }
  SetCurrentComponent({});
  return true;
}

bool Install::UnzipComponent(const data::Component& component, const HeldFolder& target) {
  const fs::path archive_path = ArchivePathOf(component);
  // The archive lies where others may write (the download folder). One handle,
  // shared for reading only, serves the digest check and every extraction:
  // while it is open no one can change, replace or remove the file, so what
  // is extracted and set up is what was checked. The download stage of this
  // run may have checked it through such a handle and held it since.
  ScopedFileHandle archive = TakeCheckedArchive(archive_path.wstring(), component.md5);
  if (archive && stage_seams_.archive_checked) stage_seams_.archive_checked(archive_path.wstring());
  for (int attempt = 0; attempt < kExtractAttempts; ++attempt) {
    // No file of an earlier run survives in the folder, which stays held:
    // what cannot be removed would lie beside the setup program as it runs.
    if (const DWORD error = ClearFolder(ViewOf(target))) {
      Log("clear folder fail, folder: {}, native code: {}", WideToUtf8(target.path()), error);
      RecordFailure(FolderFailure(error));
      return false;
    }
    DWORD open_error = 0;
    if (!archive) {
      open_error = OpenArchiveForReading(ArchiveFolder(), Utf8ToWide(ArchiveName(component)), archive);
      if (archive && !ArchiveMatchesList(archive.get(), component)) return false;
    }
    archive::ArchiveResult result;
    if (!archive) {
      result = {HRESULT_FROM_WIN32(open_error), "cannot open archive " + WideToUtf8(archive_path.wstring())};
    } else {
      result = archive::Extract(unzip_tool_, archive.get(), archive_path, ViewOf(target));
    }
    if (result.ok()) return true;
    RecordFailure(ExtractFailure(static_cast<int32_t>(result.code)));
    Log("extract file fail, error code: {}, error message: {}", static_cast<int32_t>(result.code), result.message);
  }
  return false;
}

ScopedFileHandle Install::TakeCheckedArchive(const std::wstring& path, const std::string& md5) {
  for (auto held = checked_archives_.begin(); held != checked_archives_.end(); ++held) {
    if (held->path != path || !Md5DigestsEqual(held->md5, md5)) continue;
    ScopedFileHandle handle = std::move(held->handle);
    checked_archives_.erase(held);
    return handle;
  }
  return {};
}

bool Install::ArchiveMatchesList(HANDLE archive, const data::Component& component) {
  const std::string md5 = Md5OpenFile(archive);
  if (!Md5DigestsEqual(md5, component.md5)) {
    Log("compare md5 fail, local md5 {}, expect md5 {}", md5, component.md5);
    RecordFailure(DigestMismatch(component, md5, true));
    return false;
  }
  if (stage_seams_.archive_checked) stage_seams_.archive_checked(ArchivePathOf(component));
  return true;
}

bool Install::CheckComponentIntegrity(const data::Component& component, const std::wstring& target) {
  if (component.type != kComponentStoreClient) return true;
  std::vector<std::wstring> key_files;
  for (const wchar_t* file : kStoreClientKeyFiles) key_files.push_back(target + L"\\" + file);
  return WaitForFileLanded(key_files);
}

bool Install::HoldSetup(const HeldFolder& target, HeldProgram& setup) {
  if (const DWORD error = HoldProgramInFolder(target, product_files::kComponentSetup, setup)) {
    Log("hold setup fail, folder: {}, native code: {}", WideToUtf8(target.path()), error);
    // A setup program that cannot be held cannot be started either.
    Log("execute setup fail, code: {}", error);
    RecordFailure(SetupFailure(error));
    return false;
  }
  if (stage_seams_.setup_held) stage_seams_.setup_held(target.path());
  return true;
}

bool Install::ExecuteSetup(const data::Component& component, const HeldProgram& setup) {
  using namespace setup_option;
  const PostSetupValues values = PostSetupValuesOfThisRun();
  OptionMap options{{kInstall, kOn}, {kNoDesktopLink, kOn}, {kNoStartMenuLink, kOn}};
  if (component.type == kComponentStoreClient && values.engine_only) options[kInstallEngine] = kOn;
  if (!values.auto_start) options[kNoService] = "";
  ScopedKernelHandle process;
  DWORD code = StartHeldProgram(setup, BuildCommandLine(options), process);
  // Running now: the folder is the setup program's to work in.
  extraction_folders_.erase(component.name);
  if (code == ERROR_SUCCESS) {
    WaitForSingleObject(process.get(), INFINITE);
    if (!GetExitCodeProcess(process.get(), &code)) code = GetLastError();
  }
  if (code == 0) return true;
  Log("execute setup fail, code: {}", code);
  RecordFailure(SetupFailure(code));
  return false;
}
