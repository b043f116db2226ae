// Bringing a window of this program to the front, also when another
// program's window is the foreground window.
#pragma once

#include <windows.h>

// Shows the window and makes it the foreground window.
void BringWindowToFront(HWND window);
