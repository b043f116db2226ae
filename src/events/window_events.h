// What the installer's window and its boxes report of what the user sees and
// clicks: "dt_imp" when a card's elements are shown, "dt_imp_end" when the
// card is left, "dt_clck" for a click. Every event names its page, card and
// element and carries the common install parameters. Called on the window's
// thread.
#pragma once

#include <string>
#include <string_view>

#include "common/report/reporter.h"

namespace window_events {

using pellora_report::ReportParams;

// "popup_sdk_install" in the SDK install mode (install-ui 1), else "popup_install".
std::string PageId();

// One exposure event; the end of "installing_card" also carries the result
// and the install's duration. Keys of `params` are kept unless overwritten.
void ReportExposure(bool begin, std::string_view card_id, std::string_view element_id, ReportParams params = {});
void ReportExposureLegacy(bool begin, std::string_view card_id, std::string_view element_id, bool legacy,
                          ReportParams params = {});
void ReportClick(std::string_view card_id, std::string_view element_id, ReportParams params = {});
void ReportClickLegacy(std::string_view card_id, std::string_view element_id, bool legacy, ReportParams params = {});

// The element lists of the window's cards, one event per element in order.
void ReportWindowButtonsExposure(bool begin, std::string_view card_id, bool legacy);
void ReportStartCardExposure(bool begin, bool legacy);
void ReportCustomCardExposure(bool begin);
void ReportInstallingCardExposure(bool begin);
void ReportCompleteCardExposure(bool begin, bool legacy);
// The end exposures of the start and installing cards in the SDK install mode.
void ReportSdkStartCardExposure(bool legacy);
void ReportSdkInstallingCardExposure();

// The card the window shows and the flag its exposures carry.
struct CurrentCard {
  std::string_view card_id;
  bool legacy = false;
};
// The end of the current card's exposure when the window exits.
void ReportCardExposure(const CurrentCard& current);

// A box's elements, each with its source card and the run's result.
void ReportBoxExposure(bool begin, std::string_view card_id, std::string_view source_card_id);
// A click in a box; the quit box's confirmation also carries the duration.
void ReportBoxClick(std::string_view card_id, std::string_view source_card_id, std::string_view element_id,
                    ReportParams params = {});

}  // namespace window_events
