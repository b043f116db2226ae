// What is installed already: the product, and whether fully (the store's
// interface library in place), which decides the job of the run. A product
// whose install has not ended (pending_install.h) is not installed yet.
#pragma once

#include <optional>
#include <string>

// Installed-state probes, each computed once per process on its first call.
bool IsProductInstalled();
bool IsInstalledFully();
bool IsInstalledButNotFully();
// For tests: the state the three probes give while set, whatever is on the
// machine; nullopt gives the machine's again.
enum class InstalledState { kNotInstalled, kInstalledFully, kInstalledButNotFully };
void SetInstalledStateForTesting(std::optional<InstalledState> state);

// The rule behind `IsProductInstalled`, read afresh.
bool ComputeProductInstalled();
// The rule behind `IsInstalledFully`, read afresh for a product whose
// installed state is given.
bool ComputeInstalledFully(bool installed);

// The store's interface library in the installed version's program folder.
std::wstring GetStoreUiDllPath();
