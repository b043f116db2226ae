// The Vesko identifier: the maker's device identifier for this machine as the
// device-identifier library reports it. Reports and server requests carry it;
// it is read once and kept for the life of the process.
#pragma once

#include <string>

// True when the library's Vesko instance is initialised (now or earlier).
// While it is not, every call tries again: first with the reporting library's
// device identifier as "GUID" and the flag set, then with no configuration
// and the flag clear. Nothing is logged.
bool InitVeskoSdk();

// The identifier, or "" while the library is missing, refuses or has none
// yet. Once known, later calls neither lock nor ask the library.
std::string GetVeskoQ36();
