// Where the shared-memory transport reports trouble: one printf-style line on
// the standard error stream (failures) or the standard output (notices such
// as forced writes). The transport never writes to the log file and never
// throws, so these lines and its bool or empty results are all a caller sees.
#pragma once

namespace ipc {

// Writes one formatted line to the standard error stream.
void fail_line(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Writes one formatted line to the standard output and flushes it.
void notice_line(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

}  // namespace ipc
