// The Windows "Application" and "System" event logs of the last 72 hours,
// exported into the diagnosis work folder as "<channel>.evtx".
#pragma once

#include <string>

// A channel that cannot be exported writes "EvtExportLog failed for initial
// export with <error>." to the standard output and the log; the other is
// still tried.
void ExportEventLogs(const std::wstring& work_folder);
