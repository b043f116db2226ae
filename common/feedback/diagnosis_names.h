// The names of the diagnosis: its archive and work folder, the files it
// writes, the tags that name where each collected log came from, and the
// files of the product's temporary folder it collects.
#pragma once

#include <cstdint>

namespace diagnosis {

// "PelloraDiagnosis-<time>.7z" is an archive, "PelloraDiagnosis-<time>" the
// folder a collection works in, both in the product's temporary folder.
inline constexpr wchar_t kDiagnosisName[] = L"PelloraDiagnosis";
inline constexpr wchar_t kArchiveExtension[] = L".7z";

inline constexpr wchar_t kDiagnosisLogFile[] = L"diagnosis.log";

// Event logs exported, each to "<channel>.evtx": the last 72 hours.
inline constexpr const wchar_t* kEventLogChannels[] = {L"Application", L"System"};
inline constexpr wchar_t kEventLogExtension[] = L".evtx";
inline constexpr wchar_t kEventLogQuery[] = L"Event[System[TimeCreated[timediff(@SystemTime) <= 259200000]]]";

// An extra file the caller adds is taken only below this size; of a log
// only this much, its end.
inline constexpr uint64_t kExtraFileSizeLimit = 52'428'800;  // 50 MiB
inline constexpr uint64_t kLogSizeLimit = 52'428'800;

// Tags; "{}" is the name of the folder the file was found below.
inline constexpr wchar_t kSetupTag[] = L"[setup-{}]";
inline constexpr wchar_t kEngineTag[] = L"[pellora-{}]";
inline constexpr wchar_t kRenderTag[] = L"[vno-{}]";
inline constexpr wchar_t kAndroidTag[] = L"[vno_android]";
inline constexpr wchar_t kBoxTag[] = L"[tesk]";
inline constexpr wchar_t kImageTag[] = L"[image]";
inline constexpr wchar_t kEngineDataTag[] = L"[vno]";
inline constexpr wchar_t kRenderTempTag[] = L"[render]";
inline constexpr wchar_t kZlbxTag[] = L"[zlbx]";
inline constexpr wchar_t kCloudSdkTag[] = L"[cloud_sdk]";
inline constexpr wchar_t kContextMenuTag[] = L"[context_menu]";

// Folders the sources lie in.
inline constexpr wchar_t kComponentFolder[] = L"Component";
inline constexpr wchar_t kLogsFolder[] = L"logs";
inline constexpr wchar_t kRenderFolder[] = L"render";
inline constexpr wchar_t kRenderTempFolder[] = L"AndroidEmulator";
inline constexpr wchar_t kZlbxFolder[] = L"zlbx_data\\log";
inline constexpr wchar_t kCloudSdkFolder[] = L"hvrt_cgsdk";
inline constexpr int kContextMenuAppDataFolder = 9;  // "context_menu"

// Names a file directly in a version folder or the data folder's "app"
// folder must begin with to be collected by the render collector.
inline constexpr char kRenderLogPrefixes[][12] = {"vno", "pellora_drv"};
inline constexpr char kRenderLogSuffix[] = ".log";
inline constexpr wchar_t kAndroidLogPrefix[] = L"logcatd";

struct TempLogFile {
  const wchar_t* name;
  const wchar_t* tag;
};

// Files of the product's temporary folder, in the order they are collected.
inline constexpr TempLogFile kTempLogFiles[] = {
    {L"uninstall.log", L"[temp-uninstall]"},
    {L"launcher.log", L"[temp-launcher]"},
    {L"pellora_install.log", L"[temp-install]"},
    {L"PelloraStore_dxdiag.log", L"[temp-dxdiag]"},
    {L"PC_KRO_SDK.log", L"[temp-PC_KRO_SDK]"},
    {L"PelloraVfs.exe.log", L"[temp-vfs]"},
    {L"context_menu_ext.dll.log", L"[temp-win10menu]"},
    {L"PCkroContextMenu.dll.log", L"[temp-win11menu]"},
    {L"silent_process.log", L"[temp-silent_process]"},
    {L"CEF_Pellora.log", L"[temp-cef]"},
    {L"CEF_PelloraStore.log", L"[temp-cef]"},
    {L"CEF_PelloraAiAssistant.log", L"[temp-cef]"},
    {L"PelloraAiAssistant.log", L"[temp-aiassistant]"},
    {L"PelloraAiAssistant.bak.log", L"[temp-aiassistant]"},
    {L"PelloraAiDocSeeker.log", L"[temp-aiassistant]"},
    {L"PelloraAiDocSeeker.bak.log", L"[temp-aiassistant]"},
    {L"knowledgebase.log", L"[temp-knowledgebase]"},
    {L"remote_opengl_server.log", L"[temp-remote_opengl]"},
};

}  // namespace diagnosis
