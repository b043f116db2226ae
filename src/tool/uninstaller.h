// Starting the product's uninstaller to take away what a cancelled or refused
// first install has left behind.
#pragma once

#include <string>

// "Uninstall.exe" in the store's install folder (not created).
std::wstring GetUninstallerPath();

// Starts the uninstaller with --cancel-install "1" --force-uninstall "1" in
// the store's install folder, without waiting; logs "uninstaller not exist."
// when it is missing. Nothing is reported to the caller.
void Uninstall();
