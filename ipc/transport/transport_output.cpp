/*
 * Formats one line with vfprintf onto stderr or stdout and flushes at once, so the text reaches
 * the stream even if the process ends right after.
 */
#include "ipc/transport/transport_output.h"

#include <cstdarg>
#include <cstdio>

namespace ipc {

void fail_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

void notice_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace ipc
