#include "global_config.h"

// The product's settings are not readable yet in this build, so every run
// treats the machine as one without the product.
bool IsProductInstalled() { return false; }
bool IsInstalledFully() { return false; }
bool IsInstalledButNotFully() { return false; }
std::wstring GetStoreUiDllPath() { return {}; }
