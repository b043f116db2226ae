// The scope in which the library works on its files in the user's places
// (below the roaming folder: the device profile, the INI files, the event
// store; beside the executable: its own log). The host hands it over with
// its configuration (TrovelConfig::user_files_scope): a host that runs with
// more rights than its user works there with the user's own, so a link a
// check missed leads only where the user could write anyway.
#pragma once

#include <functional>
#include <memory>

namespace Trovel {

using UserFilesScope = std::function<std::shared_ptr<void>()>;

// The set-up hands the configuration's scope over; an empty one ends it.
void SetUserFilesScope(UserFilesScope scope);

// Enters the host's scope on the calling thread; it lasts while the result
// lives. Null, and no scope, until the set-up gave one. Any thread.
std::shared_ptr<void> EnterUserFilesScope();

}  // namespace Trovel
