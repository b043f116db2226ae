// The owner of a kernel object that another process made (a mutex of the
// product's, say), and whether that owner is one the installer can trust:
// SYSTEM, the Administrators group, the user whose programs the installer
// serves, or the owner this process gives what it creates. Any other
// account can create an object of a well-known name first, to stand in for
// a running installer; such an object is not the product's.
#pragma once

#include <windows.h>

#include <vector>

#include "foundation/token_user.h"

// The owner SID of the open object (which needs READ_CONTROL); empty when it
// cannot be read or the object has none.
SidBytes KernelObjectOwner(HANDLE object);

// The accounts besides SYSTEM and Administrators whose objects count as the
// product's: the user the installer serves (InteractiveUserSid) and the
// default owner of this process's token (Administrators when elevated, the
// user otherwise, whatever the system makes it).
std::vector<SidBytes> OwnObjectOwners();

// SYSTEM, Administrators, or one of `accounts` (empty ones never match).
bool IsTrustedObjectOwner(const SidBytes& owner, const std::vector<SidBytes>& accounts);
