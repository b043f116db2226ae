// Crash logging: a vectored exception handler that writes every exception
// reaching it to the log and never changes how it is handled.
#pragma once

#include <windows.h>

LONG WINAPI ExceptionHandler(EXCEPTION_POINTERS* exception);
