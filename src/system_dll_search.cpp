// The program's first step: from here on DLLs are searched for in the system
// folder only. Windows loads a DLL outside its KnownDLLs list from the
// program's own folder first, and the installer runs elevated from a
// downloads folder where anyone can put a DLL named like a system DLL. The
// executable imports only KnownDLLs at start and delay-loads every other
// system DLL (cmake/DelayImports.cmake), so each of those is loaded after this
// step, on its first call.
#include <windows.h>

namespace {

// Priority 101 runs this before every static initialiser of default priority,
// so none of them can load a DLL the old way first.
__attribute__((constructor(101), used)) void SearchDllsInTheSystemFolderOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace
