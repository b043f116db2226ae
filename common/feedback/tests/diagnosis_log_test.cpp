// The lines of "diagnosis.log" and the system's processor use.
#include "common/feedback/diagnosis_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/feedback/display_adapters.h"
#include "foundation/os_info.h"
#include "report/trovel_client.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

}  // namespace

TEST(DiagnosisLog, LinesInOrderWithAbsentProcessesAndAFailedTimeQuery) {
  test_support::TestProduct product;
  const auto folder = test_support::MakeTempFolder(L"diagnosis-log");
  SetSystemTimesReaderForTesting([] { return std::optional<SystemTimes>(); });

  WriteDiagnosisLog(folder.wstring());
  SetSystemTimesReaderForTesting({});

  const std::string text = test_support::ReadFileBytes(folder / L"diagnosis.log");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare line feed at " << at;
  }
  const std::vector<std::string> lines = Lines(text);
  const size_t adapters = DisplayDeviceNamesAnsi().size();
  // The description's values may hold line breaks of their own (one per
  // display adapter): at least one line per pair.
  ASSERT_GE(lines.size(), 3 + adapters + 7 + 9 + 3 + 1) << text;
  EXPECT_TRUE(lines[0].starts_with("CPU: "));
  EXPECT_EQ(lines[1], "windows version: " + GetOsVersionString());
  EXPECT_EQ(lines[2], "GPU: ");
  size_t at = 3 + adapters;
  EXPECT_EQ(lines[at++], "MainVersion: 1.0.0.0");
  EXPECT_EQ(lines[at++], "PelloraVersion: 1.0.0.0");
  EXPECT_EQ(lines[at++], "ImageVersion: 1.0.0.0");
  EXPECT_EQ(lines[at++], "TeskVersion: 1.0.0.0");
  EXPECT_EQ(lines[at++], "GUID: " + TrovelClient::TrovelDeviceId());
  EXPECT_EQ(lines[at++], "ChannelId: 2000");
  EXPECT_EQ(lines[at++], "env detect desc: ");
  EXPECT_NE(lines[at].find(": Microsoft Windows "), std::string::npos) << "the first pair: " << lines[at];
  at = lines.size() - 4;
  EXPECT_EQ(lines[at++], "TEskHeadless.exe cpu:-1 private memory:0");
  EXPECT_EQ(lines[at++], "Pellora.exe cpu:-1 private memory:0");
  EXPECT_EQ(lines[at++], "PelloraStore.exe cpu:-1 private memory:0");
  EXPECT_EQ(lines[at++], "system cpu usage:-1");
}

TEST(DiagnosisLog, AFileThatCannotBeMadeIsLeftAlone) {
  test_support::TestProduct product;
  const auto folder = test_support::MakeTempFolder(L"diagnosis-log");
  std::filesystem::create_directory(folder / L"diagnosis.log");

  WriteDiagnosisLog(folder.wstring());

  EXPECT_TRUE(std::filesystem::is_directory(folder / L"diagnosis.log"));
}

TEST(SystemCpuUsage, TheUseSinceThePreviousSample) {
  SystemCpuSample last;
  // Since start: 100 units idle of 400 (kernel includes idle).
  EXPECT_EQ(SystemCpuUsage(SystemTimes{100, 300, 100}, last), 75);
  EXPECT_EQ(last.idle, 100u);
  EXPECT_EQ(last.total, 400u);
  // Then 90 idle of 100 more.
  EXPECT_EQ(SystemCpuUsage(SystemTimes{190, 380, 120}, last), 10);
  EXPECT_EQ(SystemCpuUsage(SystemTimes{190, 380, 120}, last), 100) << "no time passed";
  EXPECT_EQ(SystemCpuUsage(std::nullopt, last), -1);
  EXPECT_EQ(last.idle, 190u) << "a failed query keeps the previous sample";
  EXPECT_EQ(last.total, 500u);
}

TEST(ProcessUsageLine, NameUseAndMemory) {
  EXPECT_EQ(ProcessUsageLine("Pellora.exe", 3, 512), "Pellora.exe cpu:3 private memory:512");
  EXPECT_EQ(ProcessUsageLine("TolkarAppEx.exe", -1, 0), "TolkarAppEx.exe cpu:-1 private memory:0");
}
