#include "common/feedback/event_log_export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

// Wine's event-log service exports nothing: each channel then leaves its
// line in the log (and on the standard output), and the other is still tried.
TEST(EventLogExport, EachChannelIsExportedOrItsFailureLogged) {
  test_support::LogCapture capture;
  const auto folder = test_support::MakeTempFolder(L"event-logs");

  ExportEventLogs(folder.wstring());

  const std::string log = capture.StopAndRead();
  const std::string line = "[ExportEventLogs]: EvtExportLog failed for initial export with ";
  size_t failures = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++failures;
  size_t exported = 0;
  for (const wchar_t* name : {L"Application.evtx", L"System.evtx"}) exported += std::filesystem::exists(folder / name);
  EXPECT_EQ(failures + exported, 2u) << log;
}
