// The cards of the analytics vocabulary: the main window's states and every
// box, by the ids their exposure and click events carry.
#pragma once

namespace cards {

inline constexpr char kInstallStart[] = "install_start_card";
inline constexpr char kCustomInstall[] = "custom_install_card";
inline constexpr char kInstalling[] = "installing_card";
inline constexpr char kInstallComplete[] = "install_complete_card";

inline constexpr char kQuitInstall[] = "quit_install_card";
inline constexpr char kInstallFailed[] = "install_failed_card";
inline constexpr char kInstallAppFailed[] = "install_app_failed_card";
inline constexpr char kCheckEnvCancel[] = "check_env_cancel_card";
inline constexpr char kCheckEnvFailed[] = "check_env_failed_card";
inline constexpr char kLiteVersionRefuse[] = "lite_version_refuse_card";
inline constexpr char kInstallSsdTip[] = "install_ssd_tip_card";
inline constexpr char kRemoveableTip[] = "removeable_tip_card";
inline constexpr char kFeedbackTip[] = "install_feedback_tip_card";
inline constexpr char kExistingInstall[] = "existing_install_card";
// The source card of a box shown before any window.
inline constexpr char kNone[] = "none_card";

}  // namespace cards
