/* Named shared-memory segments, mutexes, semaphores and the cross-process
 * condition and waiter built from them, with the names every process of the
 * product derives the same way, plus the back-off that every busy loop uses. */
#ifndef IPCPEER_SHARED_OBJECTS_H
#define IPCPEER_SHARED_OBJECTS_H

#include <windows.h>

#include <stdatomic.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

/* Concatenates the UTF-8 parts (a null part ends the list) and converts the
 * result to UTF-16; false when it does not fit. */
bool BuildObjectName(wchar_t* out, size_t capacity, const char* part1, const char* part2, const char* part3);

/* Try counter k starts at 0: nothing, pause, yield, then 1 ms sleeps. */
void Backoff(unsigned* k);

/* A spin lock word in shared memory. Gives up after about two seconds so a
 * word left held by a dead or forged peer cannot hang the peer. */
bool SpinLock(_Atomic uint32_t* word);
void SpinUnlock(_Atomic uint32_t* word);

typedef struct Segment {
  HANDLE mapping;
  uint8_t* view;
  size_t size; /* region size of the view, whole pages */
} Segment;

/* Creates or opens prefix + "__IPC_SHM__" + name and maps it whole; fails
 * when an existing segment is smaller than `size`. */
bool SegmentAcquire(Segment* segment, const char* name, size_t size, bool global);
void SegmentRelease(Segment* segment);

HANDLE NamedMutexOpen(const wchar_t* name);
/* Waits for the mutex, taking over one abandoned by a dead owner. */
bool NamedMutexLock(HANDLE mutex);
bool NamedMutexUnlock(HANDLE mutex);

typedef struct Condition {
  HANDLE semaphore;
  HANDLE lock;
  Segment counter; /* i32: threads waiting or about to wait, in all processes */
} Condition;

typedef struct Waiter {
  Condition condition;
  HANDLE lock;
  atomic_bool quit; /* process-local */
} Waiter;

bool WaiterOpen(Waiter* waiter, const char* name, bool global);
void WaiterClose(Waiter* waiter);
void WaiterBroadcast(Waiter* waiter);
void WaiterQuit(Waiter* waiter);

typedef enum WaitOutcome { kWaitDone, kWaitTimedOut, kWaitQuit } WaitOutcome;

/* Locks the waiter lock and waits until `attempt` succeeds, quit is set or a
 * single wait of `milliseconds` runs out. */
WaitOutcome WaiterWaitFor(Waiter* waiter, bool (*attempt)(void* context), void* context, DWORD milliseconds);

#endif
