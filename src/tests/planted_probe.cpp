// A DLL put beside a test program, as someone could put one beside the
// installer in a downloads folder.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
