// Named mutexes that mark a program or an operation as running (the
// single-instance object, the install marker). A mutex this process created
// stays held until CloseNamedMutex or the end of the process; other processes
// of the product, under other accounts too, see that it exists.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "foundation/token_user.h"

// True when a mutex of that name already exists and is the product's: one
// this process holds, or one whose owner is SYSTEM, Administrators, the
// user the installer serves or the owner this process gives its objects
// (IsTrustedObjectOwner, OwnObjectOwners); false when this call
// created it (and now holds it). `global` puts it in "Global\". A mutex of
// any other owner (or one that cannot be opened to read its owner) was put
// there by another account and is ignored with a log line: a global name
// is then checked, and created, in the session's own namespace ("Local\")
// instead; a local one, or a local one of another owner too, is left alone
// and the call returns false, holding nothing.
bool CheckOrCreateNamedMutex(std::string_view name, bool global);

// Closes the mutex this process created under that name; true when it held one.
bool CloseNamedMutex(std::string_view name, bool global);

// Reads the owner of an opened mutex in place of GetSecurityInfo, unless
// empty (Wine keeps no owners of its own to show other accounts' objects).
using MutexOwnerReader = std::function<SidBytes(HANDLE mutex)>;
void SetMutexOwnerReaderForTesting(MutexOwnerReader reader);
