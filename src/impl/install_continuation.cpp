// A fresh install that continues one whose earlier run ended before its last
// step (killed, or its machine switched off), and the record that lets a
// later run continue this one. The continuation goes the same way as any
// install, through the same steps: it installs the recorded list, skips the
// setups that completed and runs the rest, then the steps after the setups
// with the values recorded for that list.
#include <algorithm>
#include <mutex>
#include <span>

#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/places/held_folder.h"
#include "src/config/global_config.h"
#include "src/impl/component_list.h"
#include "src/impl/install.h"

namespace {

// The folders the recorded setups ran with are still those of this run.
bool SameFolders(const InstallChoices& recorded) {
  return SameFinalPath(recorded.install_dir, GConfig->install_dir) &&
         SameFinalPath(recorded.data_dir, GConfig->data_dir);
}

}  // namespace

void Install::TakeOverPendingInstall() {
  PendingInstall pending = std::move(*pending_);
  pending_.reset();
  if (pending.form != PendingInstall::Form::kWhole) {
    Log("the last install ended before its last step; its record tells no list, every setup runs");
    return;
  }
  size_t completed = pending.setups_completed;
  const auto set_up = std::span(pending.components).first(completed);
  if (completed > 0 && !SameFolders(pending.choices)) {
    Log("the last install ended before its last step; other folders chosen, every setup runs");
    completed = 0;
  } else if (std::any_of(set_up.begin(), set_up.end(),
                         [](const data::Component& c) { return c.type == kComponentStoreClient; }) &&
             !MultiInst::Instance().IsInstalled()) {
    Log("the last install ended before its last step; the product has gone since, every setup runs");
    completed = 0;
  }
  components_ = std::move(pending.components);
  list_from_cache_ = pending.list_from_cache;
  setups_completed_ = completed;
  recorded_values_ = pending.values;
  GConfig->install_config.pellora_main_version = pending.values.main_version;
  {
    std::lock_guard lock(GConfig->experiment_id_mutex);
    GConfig->experiment_id = pending.values.experiment_id;
  }
  total_size_ = TotalSize(ComponentsToSetUp());
  SetComponentCount(components_.size());
  Log("the last install ended before its last step; {} of {} setups completed, the rest follow", completed,
      components_.size());
}

PendingInstall Install::RecordOfThisRun() const {
  const GlobalConfig& config = *GConfig;
  return {.form = PendingInstall::Form::kWhole,
          .values = PostSetupValuesOfThisRun(),
          .choices = {.install_dir = config.install_dir,
                      .data_dir = config.data_dir,
                      .create_desktop_link = config.install_config.create_desktop_link == 1u,
                      .create_start_menu_link = config.install_config.create_start_menu_link == 1u,
                      .desktop_link_toggled = config.desktop_link_toggled},
          .components = components_,
          .list_from_cache = list_from_cache_,
          .setups_completed = setups_completed_};
}
