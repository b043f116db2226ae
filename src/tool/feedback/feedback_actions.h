// What the message box and the feedback box do when the user asks for help:
// open the support group's join link or the support forum's product page,
// and, when asked, start a diagnosis (collected and uploaded on a thread of
// its own) and put a note naming it on the clipboard for the user to paste.
#pragma once

#include <windows.h>

#include <string>

#include "src/tool/feedback/diagnosis_scheduler.h"

// The diagnoses of this process (system clock, a detached thread each).
DiagnosisScheduler& ProcessDiagnosisScheduler();

// Starts a diagnosis unless one started less than a minute ago; the remote
// path under which it is uploaded (see DiagnosisScheduler::Start).
std::string StartDiagnosis();

struct DiagnosisTaskArgument {
  std::string remote_path;
  std::wstring archive_path;
};
// The diagnosis thread's body: collects the archive (into the folder named
// after `archive_path` beside it), then uploads it.
void DiagnosisTask(DiagnosisTaskArgument argument);

// "code-<exit code>-d0-<d0>-d1-<d1>-d2-<d2>-d3-<d3>" of the run.
std::string BuildErrorCodeString();
// Today's local date as "%Y/%m/%d".
std::string FormatLocalDate();
// "pellora/diagnosis/<local date>/<device id>/<tick text>.7z".
std::string BuildDiagnosisRemotePath(const std::string& tick_text);
// "Diagnosis Path: <remote path>\nChannel Id: <channel>\n<error codes>".
std::string BuildClipboardNote(const std::string& remote_path, const std::string& error_code_text);

// Puts the note on the clipboard as CF_TEXT, the clipboard opened for the
// asking window `owner`. False when a step failed; nothing is shown or logged.
bool CopyTextToClipboard(HWND owner, const std::string& remote_path, const std::string& error_code_text);

// Opens the group's join link (only an http or https link, without
// administrator rights); with `copy_diagnosis`, starts a diagnosis and puts
// its note on the clipboard.
void OpenXVGroupFeedback(HWND owner, const std::string& group_link, bool copy_diagnosis);

// Opens the forum's product page: with `copy_diagnosis` a diagnosis is
// started, its note copied and its remote path sent in the page's query;
// without, the query carries the error codes and nothing is started or
// copied.
void OpenForumFeedback(HWND owner, bool copy_diagnosis);
