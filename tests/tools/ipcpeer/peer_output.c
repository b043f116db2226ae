/*
 * Serialises the peer's standard output. EmitLine appends a line feed and writes the whole line
 * while holding one critical section. The critical section is created lazily through InitOnce, so
 * whichever thread writes first sets it up. Note prefixes "note " and feeds its result through
 * EmitLine.
 */
#include "tests/tools/ipcpeer/peer_output.h"

#include <windows.h>

#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static INIT_ONCE g_output_once = INIT_ONCE_STATIC_INIT;
static CRITICAL_SECTION g_output_lock;

static BOOL CALLBACK InitOutputLock(INIT_ONCE* once, void* parameter, void** context) {
  InitializeCriticalSection(&g_output_lock);
  return TRUE;
}

void EmitLine(const char* text) {
  InitOnceExecuteOnce(&g_output_once, InitOutputLock, NULL, NULL);
  const size_t length = strlen(text);
  char* line = malloc(length + 1);
  if (!line) return;
  memcpy(line, text, length);
  line[length] = '\n';
  EnterCriticalSection(&g_output_lock);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  /* WriteFile may write less than asked; the loop goes on until the line feed is written, and
     stops on an error or a zero-byte write. */
  for (size_t written = 0; written <= length;) {
    DWORD chunk = 0;
    if (!WriteFile(out, line + written, (DWORD)(length + 1 - written), &chunk, NULL) || chunk == 0) break;
    written += chunk;
  }
  LeaveCriticalSection(&g_output_lock);
  free(line);
}

void Note(const char* format, ...) {
  char line[1024] = "note ";
  va_list arguments;
  va_start(arguments, format);
  /* Text beyond the 1024-byte buffer is cut off. */
  vsnprintf(line + 5, sizeof line - 5, format, arguments);
  va_end(arguments);
  size_t length = strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
  EmitLine(line);
}
