// Named mutexes that mark a program or an operation as running (the
// single-instance object, the install marker). A mutex this process created
// stays held until CloseNamedMutex or the end of the process; other processes
// of the product, under other accounts too, see that it exists.
#pragma once

#include <string_view>

// True when a mutex of that name already exists, including one this process
// holds or one another account's process holds that cannot be opened; false
// when this call created it (and now holds it). `global` puts it in "Global\".
bool CheckOrCreateNamedMutex(std::string_view name, bool global);

// Closes the mutex this process created under that name; true when it held one.
bool CloseNamedMutex(std::string_view name, bool global);
