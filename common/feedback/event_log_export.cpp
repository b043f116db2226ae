/*
 * Exports each channel in the diagnosis list into the work folder as one file named after it; a
 * channel that fails is reported and the loop goes on.
 */
#include "common/feedback/event_log_export.h"

#include <windows.h>
#include <winevt.h>

#include <cstdio>

#include "common/feedback/diagnosis_names.h"
#include "foundation/logger.h"

void ExportEventLogs(const std::wstring& work_folder) {
  for (const wchar_t* channel : diagnosis::kEventLogChannels) {
    const std::wstring target = work_folder + L"\\" + channel + diagnosis::kEventLogExtension;
    if (EvtExportLog(nullptr, channel, diagnosis::kEventLogQuery, target.c_str(), EvtExportLogChannelPath)) continue;
    // Read before printf and Log run, since either may change it.
    const unsigned long error = GetLastError();
    std::printf("EvtExportLog failed for initial export with %lu.\n", error);
    std::fflush(stdout);
    Log("EvtExportLog failed for initial export with {}.", error);
  }
}
