// Crash logging: a vectored exception handler that writes a line to the log
// for every exception raised in the process, first chance, whether or not
// something catches it later, and never changes how it is handled.
#pragma once

#include <windows.h>

// Logs "Crash!!!, exception code: <decimal>, exception address: 0x<hex>" and
// continues the search. It never waits for the logger: when the log's queue
// is busy (also when the raising thread holds it) the line is dropped, and an
// exception raised while the handler itself runs on that thread is passed on
// without a line.
LONG WINAPI ExceptionHandler(EXCEPTION_POINTERS* exception);
