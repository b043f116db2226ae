// Background work that a process starts at most once and never waits for
// (the security-software detection, the OpenGL check).
#pragma once

#include <windows.h>

// Starts `body` on a detached thread the first time `guard` is passed. A
// thread that cannot be made is logged and leaves the guard open, so a later
// call tries again.
void StartDetachedOnce(INIT_ONCE& guard, void (*body)());
