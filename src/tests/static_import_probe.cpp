// A program that imports a DLL outside the KnownDLLs list at start
// (version.dll): the import check must refuse it.
#include <windows.h>

int wmain() { return static_cast<int>(GetFileVersionInfoSizeW(L"kernel32.dll", nullptr) == 0); }
