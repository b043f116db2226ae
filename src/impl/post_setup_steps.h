// The fresh install's own steps after the components' setups: the registry
// values the setups leave to it (client type, experiment id, main version),
// the uninstall entry with the URL protocol and the auto-start switches; the
// links follow in the front-end. What they write is kept in the record of the
// install that has not ended (pending_install.h), so that a run continuing a
// killed install writes the killed run's values.
#pragma once

#include "src/config/pending_install.h"

// Client type, experiment id and main version; false when the main version
// could not be written.
bool WritePostSetupRegistry(const PostSetupValues& values);
// The uninstall entry and the URL protocol. Failures are not reported.
void WriteUninstallEntry(const PostSetupValues& values);
void WriteAutoStartSwitches(const PostSetupValues& values);
