// The fresh install's own steps after the components' setups: the registry
// values the setups leave to it (client type, experiment id, main version),
// the uninstall entry with the URL protocol and the auto-start switches; the
// links follow in the front-end. Once the store's setup has run the product
// counts as installed, so a run killed before these steps would leave them
// undone for good. The install therefore records, before the first setup
// runs, that they are still to come and with which values, and forgets the
// record as its very last step; the next run that finds the product installed
// and the record there does them (FinishInterruptedInstall). A product
// installed by other means has no record and is left as it is.
#pragma once

#include <optional>
#include <string>

struct PostSetupValues {
  std::string main_version;
  std::string experiment_id;
  std::optional<int> client_type;  // none: the recorded one stays
  bool engine_only = false;        // the uninstall entry of the engine alone
  bool auto_start = true;
};

// Client type, experiment id and main version; false when the main version
// could not be written.
bool WritePostSetupRegistry(const PostSetupValues& values);
// The uninstall entry and the URL protocol. Failures are not reported.
void WriteUninstallEntry(const PostSetupValues& values);
void WriteAutoStartSwitches(const PostSetupValues& values);

// The record under the product key (machine root, which only administrators
// can write).
bool RecordPendingPostSetupSteps(const PostSetupValues& values);
// Nothing without a record; a record that cannot be read is forgotten.
std::optional<PostSetupValues> PendingPostSetupSteps();
void ForgetPendingPostSetupSteps();
