// What a saved task may set of the install configuration when a later run
// resumes it (the run started at logon with auto-continue-install). The task
// describes one app install and the user's choices for it; which product is
// installed, from where, and what runs, stays what the resuming installer's
// own appended configuration and command line say, as in any run. So a task
// that another program put in place, or one saved from a configuration that
// another program shaped, changes nothing else. The store's pseudo-protocol
// in a task is outside text: it is kept only as a plain URI of the store.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

// The members of the task's install configuration that a resume takes over
// the run's own configuration `own_config`, with values of the expected JSON
// type (others are dropped and logged); an empty object for a task that is
// not an object. Of the control code the task sets only the flags of an app
// install with the environment check: the run's other flags (engine only,
// uninstall when abandoned, any other) stay as its own configuration has
// them. A task without a control code it can read sets none of it.
nlohmann::json ResumableTaskFields(const nlohmann::json& task_config, const nlohmann::json& own_config);

// A plain pseudo-protocol URI of the store: "pellora://", at most 4096
// characters, each a printable ASCII character other than space, quote,
// backslash, '<', '>', '^', '`' or '|' (a URI carries those encoded).
bool IsPlainStoreUri(std::string_view uri);
