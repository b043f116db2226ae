// Security attributes for the kernel objects the installer shares with the
// product's other processes (IPC segments, mutexes, semaphores, markers),
// which may run under other accounts: everyone signed in may use the objects,
// only SYSTEM and administrators may change their security or owner.
#pragma once

#include <windows.h>

// The process-wide attributes, built on first use, or null when they could
// not be built (objects are then created with default security).
SECURITY_ATTRIBUTES* GetPermissiveSecurityAttributes();

// Access that a peer needs on an object created with those attributes; open
// existing objects with no more than this, so a peer without administrator
// rights can still open what the elevated installer created.
constexpr DWORD kSharedMutexAccess = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr DWORD kSharedSemaphoreAccess = SYNCHRONIZE | SEMAPHORE_MODIFY_STATE;
constexpr DWORD kSharedMappingAccess = FILE_MAP_READ | FILE_MAP_WRITE;
