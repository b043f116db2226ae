// The record of a fresh install that has not ended. Once the store client's
// setup has run the product would count as installed, so an install killed
// after it (or while a later component was set up) would leave the rest
// undone for good. The install therefore records, before its first setup
// runs, what it installs and with which choices and values, brings the
// record up to date after each setup that completed, and forgets it as its
// very last step. While the record is there the product does not count as
// installed (installed_state.h): the next run that installs continues the
// recorded install, setting up only the components whose setups did not
// complete. The record lives under the product key on the machine root,
// which only administrators can write; it is still read with bounds, and
// anything in it this installer cannot vouch for counts as nothing set up.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/records/client_update_info.h"

class GlobalConfig;

// What the install's steps after the setups write.
struct PostSetupValues {
  std::string main_version;
  std::string experiment_id;
  std::optional<int> client_type;  // none: the recorded one stays
  bool engine_only = false;        // the uninstall entry of the engine alone
  bool auto_start = true;
};

// The choices of the run that its continuation keeps.
struct InstallChoices {
  std::wstring install_dir;
  std::wstring data_dir;
  bool create_desktop_link = true;
  bool create_start_menu_link = true;
  bool desktop_link_toggled = false;  // the user changed the desktop choice in the window
};

struct PendingInstall {
  enum class Form {
    // Damaged or too large: an install did not end, nothing else is known.
    kUnreadable,
    // An earlier installer's record, or the shared part of a later one's:
    // the values alone, nothing counts as set up.
    kValuesOnly,
    // This installer's own record.
    kWhole,
  };
  Form form = Form::kWhole;
  PostSetupValues values;  // kValuesOnly and kWhole
  // The rest only in the whole form.
  InstallChoices choices;
  std::vector<data::Component> components;  // the list being installed, in its order
  bool list_from_cache = false;             // that list came from the kept lists of a product kit's run
  size_t setups_completed = 0;              // its leading components whose setups completed
};

// Whether a record is there, readable or not: a value of its name of any
// type or size.
bool PendingInstallRecorded();
// Nothing without a record.
std::optional<PendingInstall> ReadPendingInstall();
// Writes `install` in the whole form.
bool RecordPendingInstall(const PendingInstall& install);
void ForgetPendingInstall();

// The recorded run's choices become this run's, for its window to show and
// its silent continuation to keep: the auto-start switch of any readable
// record, and from a whole one the folders and the link choices.
void AdoptPendingInstallChoices(const PendingInstall& install, GlobalConfig& config);
