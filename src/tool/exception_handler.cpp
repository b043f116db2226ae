#include "src/tool/exception_handler.h"

#include "foundation/logger.h"

namespace {

// Set while the handler runs on this thread: formatting and queueing the line
// may raise exceptions of their own (an allocation that fails, say).
thread_local bool handler_running = false;

}  // namespace

LONG WINAPI ExceptionHandler(EXCEPTION_POINTERS* exception) {
  if (handler_running || !exception || !exception->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
  handler_running = true;
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  Logger::Instance().TryLog("Crash!!!, exception code: {}, exception address: {}", __builtin_FUNCTION(),
                            CurrentThreadIdForLog(), static_cast<unsigned long>(record.ExceptionCode),
                            static_cast<const void*>(record.ExceptionAddress));
  handler_running = false;
  return EXCEPTION_CONTINUE_SEARCH;
}
