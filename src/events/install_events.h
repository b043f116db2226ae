// The catalogue of install events: the common install parameters every
// install event carries, and the report functions through which the
// installer core and the window report errors, stage times and results.
#pragma once

#include <cstdint>
#include <string>

#include "common/report/reporter.h"

// Sets the sixteen common install parameters from the global configuration;
// keys already present are overwritten.
void FillCommonReportParams(pellora_report::ReportParams& params);

// "dt_error" with the stored result of the run and the caller's parameters.
void ReportError(pellora_report::ReportParams params = {});
void ReportDownloadComplete(int64_t duration_ms);
void ReportInstallComplete(int64_t duration_ms);
// `stage` is the job's lifecycle state when it failed or was cancelled.
void ReportStageError(int32_t stage);
void ReportStageCancel(int32_t stage);
void ReportLaunchStore(bool ok, const std::string& protocol);
void ReportEngineInstallFailed(const std::string& message);
// States: 0 the process, 1 a component's download, 3 a component's install,
// 4 the install button.
void ReportInstallerStage(int32_t state, bool begin, int32_t type, int64_t duration_ms);
void ReportInstallerUpdate(int32_t update_step, bool ok);
