/*
 * Creates or opens the named kernel objects the peer shares with other processes and builds a
 * cross-process condition variable and waiter from them. Names are built as UTF-8 and converted to
 * UTF-16, segments are mapped whole, and named mutexes take over ones left abandoned. A Condition
 * pairs a counting semaphore and a guard mutex with a 4-byte shared count of waiters, and a Waiter
 * adds its own mutex and a process-local quit flag. WaiterWaitFor calls attempt while holding the
 * waiter lock, and ConditionWait gives that lock up in the same step as it starts waiting, so a
 * broadcaster that first takes the waiter lock cannot fall between a failed attempt and the wait.
 */
#include "tests/tools/ipcpeer/shared_objects.h"

#include <stdio.h>
#include <string.h>

#include "tests/tools/ipcpeer/peer_output.h"
#include "tests/tools/ipcpeer/transport_layout.h"

enum { kNameCapacity = 1024, kMutexWaitLimitMs = 10000, kSpinLimitTries = 2000 };

bool BuildObjectName(wchar_t* out, size_t capacity, const char* part1, const char* part2, const char* part3) {
  char utf8[kNameCapacity];
  size_t used = 0;
  const char* parts[] = {part1, part2, part3};
  /* A null part ends the list, so callers pass NULL for unused trailing parts. */
  for (size_t i = 0; i < 3 && parts[i]; ++i) {
    const size_t length = strlen(parts[i]);
    /* The UTF-8 buffer is never NUL-terminated; this check keeps the total under kNameCapacity
       bytes, so parts of 1000 and 24 bytes fail. */
    if (used + length >= sizeof utf8) return false;
    memcpy(utf8 + used, parts[i], length);
    used += length;
  }
  if (capacity == 0) return false;
  /* An empty result is written directly, because MultiByteToWideChar fails when given zero input
     bytes. */
  if (used == 0) {
    out[0] = L'\0';
    return true;
  }
  /* Passing capacity - 1 leaves room for the terminator written at out[written]; the conversion
     returns 0 when the output does not fit. */
  const int written = MultiByteToWideChar(CP_UTF8, 0, utf8, (int)used, out, (int)capacity - 1);
  if (written <= 0) return false;
  out[written] = L'\0';
  return true;
}

void Backoff(unsigned* k) {
  if (*k < 4) {
  } else if (*k < 16) {
    YieldProcessor();
  } else if (*k < 32) {
    SwitchToThread();
  } else {
    Sleep(1);
  }
  /* k stops at 32, so once the calls reach the sleeping stage, every later call sleeps 1 ms. */
  if (*k < 32) ++*k;
}

bool SpinLock(_Atomic uint32_t* word) {
  unsigned k = 0;
  /* atomic_exchange returns the previous value, and 0 means this caller moved the word from free
     to held. After 32 tries each retry sleeps about 1 ms, so 2000 tries come to about two seconds. */
  for (unsigned tries = 0; atomic_exchange(word, 1) != 0; ++tries) {
    if (tries > kSpinLimitTries) {
      Note("ipcpeer: spin lock stays held, giving up\n");
      return false;
    }
    Backoff(&k);
  }
  return true;
}

void SpinUnlock(_Atomic uint32_t* word) { atomic_store(word, 0); }

bool SegmentAcquire(Segment* segment, const char* name, size_t size, bool global) {
  /* Zeroing first means a SegmentRelease on any failure path closes only what this call opened. */
  memset(segment, 0, sizeof *segment);
  if (!name || !*name) {
    Note("fail acquire: name is empty\n");
    return false;
  }
  wchar_t kernel_name[kNameCapacity];
  if (!BuildObjectName(kernel_name, kNameCapacity, global ? kGlobalPrefix : kLocalPrefix, kSegmentPrefix, name)) {
    return false;
  }
  const uint64_t size64 = size;
  /* If the name already exists, this opens the existing section and ignores the size arguments,
     which is why the mapped size is checked below. */
  segment->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE | SEC_COMMIT,
                                        (DWORD)(size64 >> 32), (DWORD)size64, kernel_name);
  if (!segment->mapping) {
    Note("fail CreateFileMapping/OpenFileMapping[%lu]: %s\n", GetLastError(), name);
    return false;
  }
  /* A length of 0 maps the whole section. */
  segment->view = MapViewOfFile(segment->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!segment->view) {
    Note("fail MapViewOfFile[%lu]\n", GetLastError());
    SegmentRelease(segment);
    return false;
  }
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(segment->view, &region, sizeof region) == 0) {
    Note("fail VirtualQuery[%lu]\n", GetLastError());
    SegmentRelease(segment);
    return false;
  }
  /* VirtualQuery reports the region in whole pages, so the 4-byte counter segment typically
     reports 4096. */
  segment->size = region.RegionSize;
  if (segment->size < size) {
    Note("ipcpeer: segment %s maps %zu bytes, the layout needs %zu\n", name, segment->size, size);
    SegmentRelease(segment);
    return false;
  }
  return true;
}

void SegmentRelease(Segment* segment) {
  if (segment->view) UnmapViewOfFile(segment->view);
  if (segment->mapping) CloseHandle(segment->mapping);
  memset(segment, 0, sizeof *segment);
}

HANDLE NamedMutexOpen(const wchar_t* name) {
  HANDLE mutex = CreateMutexW(NULL, FALSE, name);
  if (!mutex) Note("fail CreateMutex[%lu]: %ls\n", GetLastError(), name);
  return mutex;
}

bool NamedMutexLock(HANDLE mutex) {
  for (;;) {
    const DWORD result = WaitForSingleObject(mutex, kMutexWaitLimitMs);
    if (result == WAIT_OBJECT_0) return true;
    /* An abandoned wait already grants ownership; releasing it and looping takes the mutex again
       as a normal acquisition. Each wait is limited to 10 s. */
    if (result == WAIT_ABANDONED) {
      Note("fail WaitForSingleObject[%lu]: WAIT_ABANDONED, try again.\n", GetLastError());
      if (!ReleaseMutex(mutex)) {
        Note("fail ReleaseMutex[%lu]\n", GetLastError());
        return false;
      }
      continue;
    }
    if (result == WAIT_TIMEOUT) {
      Note("ipcpeer: mutex held for %d ms, giving up\n", kMutexWaitLimitMs);
      return false;
    }
    Note("fail WaitForSingleObject[%lu]: 0x%08lX\n", GetLastError(), result);
    return false;
  }
}

bool NamedMutexUnlock(HANDLE mutex) {
  if (ReleaseMutex(mutex)) return true;
  Note("fail ReleaseMutex[%lu]\n", GetLastError());
  return false;
}

/* Every field is checked or zeroed first, so this can undo a partly finished ConditionOpen. */
static void ConditionClose(Condition* condition) {
  if (condition->semaphore) CloseHandle(condition->semaphore);
  if (condition->lock) CloseHandle(condition->lock);
  SegmentRelease(&condition->counter);
  memset(condition, 0, sizeof *condition);
}

static bool ConditionOpen(Condition* condition, const char* name, bool global) {
  memset(condition, 0, sizeof *condition);
  const char* prefix = global ? kGlobalPrefix : kLocalPrefix;
  wchar_t kernel_name[kNameCapacity];
  if (!BuildObjectName(kernel_name, kNameCapacity, prefix, kConditionSemaphorePrefix, name)) return false;
  /* The count starts at 0, so every wait blocks until a broadcast releases permits. */
  condition->semaphore = CreateSemaphoreW(NULL, 0, 0x7FFFFFFF, kernel_name);
  if (!condition->semaphore) {
    Note("fail CreateSemaphore[%lu]: %ls\n", GetLastError(), kernel_name);
    return false;
  }
  if (!BuildObjectName(kernel_name, kNameCapacity, prefix, kConditionLockPrefix, name) ||
      !(condition->lock = NamedMutexOpen(kernel_name))) {
    ConditionClose(condition);
    return false;
  }
  char counter_name[kNameCapacity];
  if (snprintf(counter_name, sizeof counter_name, "%s%s", kConditionCounterPrefix, name) >= (int)sizeof counter_name ||
      !SegmentAcquire(&condition->counter, counter_name, kCounterSegmentSize, global)) {
    ConditionClose(condition);
    return false;
  }
  return true;
}

static _Atomic int32_t* WaitingCount(Condition* condition) { return (_Atomic int32_t*)condition->counter.view; }

/* Called with `caller_mutex` held; holds it again on return. */
static bool ConditionWait(Condition* condition, HANDLE caller_mutex, DWORD milliseconds) {
  if (!condition->semaphore || !condition->lock || !condition->counter.view) return false;
  _Atomic int32_t* waiting = WaitingCount(condition);
  if (NamedMutexLock(condition->lock)) {
    const int32_t count = atomic_load(waiting);
    /* A negative stored count is treated as 0 before this waiter adds itself. */
    atomic_store(waiting, count < 0 ? 1 : count + 1);
    NamedMutexUnlock(condition->lock);
  }
  /* Releases caller_mutex and begins waiting on the semaphore in one step. */
  const DWORD result = SignalObjectAndWait(caller_mutex, condition->semaphore, milliseconds, FALSE);
  /* The caller's mutex is taken again whatever the wait returned, keeping the promise that it is
     held on return. */
  const bool relocked = NamedMutexLock(caller_mutex);
  /* A waiter that timed out consumed no permit, so it removes its own entry from the count. */
  if (result != WAIT_OBJECT_0 && NamedMutexLock(condition->lock)) {
    atomic_fetch_sub(waiting, 1);
    NamedMutexUnlock(condition->lock);
  }
  return result == WAIT_OBJECT_0 && relocked;
}

bool WaiterOpen(Waiter* waiter, const char* name, bool global) {
  memset(waiter, 0, sizeof *waiter);
  atomic_init(&waiter->quit, false);
  char condition_name[kNameCapacity];
  if (snprintf(condition_name, sizeof condition_name, "%s%s", kWaiterConditionPrefix, name) >=
          (int)sizeof condition_name ||
      !ConditionOpen(&waiter->condition, condition_name, global)) {
    return false;
  }
  wchar_t lock_name[kNameCapacity];
  if (!BuildObjectName(lock_name, kNameCapacity, kWaiterLockPrefix, name, NULL) ||
      !(waiter->lock = NamedMutexOpen(lock_name))) {
    ConditionClose(&waiter->condition);
    return false;
  }
  return true;
}

void WaiterClose(Waiter* waiter) {
  ConditionClose(&waiter->condition);
  if (waiter->lock) CloseHandle(waiter->lock);
  waiter->lock = NULL;
}

void WaiterBroadcast(Waiter* waiter) {
  if (!waiter->lock) return;
  /* Taking and dropping the waiter lock waits out any waiter that is between its attempt and its
     wait, so that waiter has been counted before the count is read. */
  if (NamedMutexLock(waiter->lock)) NamedMutexUnlock(waiter->lock);
  Condition* condition = &waiter->condition;
  if (!condition->semaphore || !condition->lock || !condition->counter.view) return;
  if (!NamedMutexLock(condition->lock)) return;
  _Atomic int32_t* waiting = WaitingCount(condition);
  const int32_t count = atomic_load(waiting);
  if (count >= 1) {
    /* Releases one permit per counted waiter, then zeroes the count so the next broadcast does not
       release those permits again; for example, a count of 3 releases 3 permits. */
    if (!ReleaseSemaphore(condition->semaphore, count, NULL)) {
      Note("fail ReleaseSemaphore[%lu]\n", GetLastError());
    }
    atomic_store(waiting, 0);
  }
  NamedMutexUnlock(condition->lock);
}

void WaiterQuit(Waiter* waiter) {
  /* Quit is set before the broadcast so every woken waiter sees it at its next loop check. */
  atomic_store(&waiter->quit, true);
  WaiterBroadcast(waiter);
}

WaitOutcome WaiterWaitFor(Waiter* waiter, bool (*attempt)(void* context), void* context, DWORD milliseconds) {
  /* Failing to take the lock is reported as a timeout. */
  if (!waiter->lock || !NamedMutexLock(waiter->lock)) return kWaitTimedOut;
  WaitOutcome outcome = kWaitDone;
  for (;;) {
    if (atomic_load(&waiter->quit)) {
      outcome = kWaitQuit;
      break;
    }
    if (attempt(context)) break;
    /* `milliseconds` limits each single wait, not the whole call, so a series of wakeups without
       success can take longer in total. */
    if (!ConditionWait(&waiter->condition, waiter->lock, milliseconds)) {
      outcome = kWaitTimedOut;
      break;
    }
  }
  NamedMutexUnlock(waiter->lock);
  return outcome;
}
