#include "src/tool/exception_handler.h"

#include "foundation/logger.h"

LONG WINAPI ExceptionHandler(EXCEPTION_POINTERS* exception) {
  if (exception && exception->ExceptionRecord) {
    Log("Crash!!!, exception code: {}, exception address: {}", exception->ExceptionRecord->ExceptionCode,
        static_cast<const void*>(exception->ExceptionRecord->ExceptionAddress));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
