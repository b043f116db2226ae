// Start-up and shutdown of the installer process: the services a front-end
// needs, brought up in order by `Initialize` and taken down by `Uninitialize`,
// which is also safe after a failed start-up.
#pragma once

#include <windows.h>

// True when a front-end may run.
bool Initialize(HINSTANCE instance);
void Uninitialize();
