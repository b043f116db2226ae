// The lines of "diagnosis.log" and the system's processor use.
#include "common/feedback/diagnosis_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/feedback/display_adapters.h"
#include "common/feedback/process_usage.h"
#include "foundation/os_info.h"
#include "foundation/scoped_handle.h"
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

// Copies of the idle program running under the product's program names,
// ended with the test.
class RunningPrograms {
 public:
  ~RunningPrograms() {
    for (const ScopedKernelHandle& process : processes_) {
      TerminateProcess(process.get(), 0);
      WaitForSingleObject(process.get(), 5000);
    }
  }

  // Starts the idle program copied to `path`; its handle.
  HANDLE Start(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!std::filesystem::exists(path)) {
      std::filesystem::copy_file(test_support::ExeFolder() / L"idle_program.exe", path, ignored);
    }
    std::wstring command_line = L"\"" + path.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      return nullptr;
    }
    CloseHandle(started.hThread);
    processes_.emplace_back(started.hProcess);
    return started.hProcess;
  }

 private:
  std::vector<ScopedKernelHandle> processes_;
};

// The numbers of a line "<name> cpu:<use> private memory:<KiB>".
struct UsageLine {
  long long cpu = 0;
  unsigned long long memory = 0;
};
std::optional<UsageLine> ParseUsageLine(const std::string& line, const std::string& name) {
  UsageLine parsed;
  char rest = 0;
  const std::string format = name + " cpu:%lld private memory:%llu%c";
  if (!line.starts_with(name + " cpu:") ||
      std::sscanf(line.c_str(), format.c_str(), &parsed.cpu, &parsed.memory, &rest) != 2) {
    return std::nullopt;
  }
  return parsed;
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

TEST(DiagnosisLog, RunningProgramsAreMeasuredByName) {
  test_support::TestProduct product;
  const auto root = test_support::MakeTempFolder(L"diagnosis-programs");
  ASSERT_EQ(root.wstring().find(L"Pellora"), std::wstring::npos) << "the folder must not name the product itself";
  RunningPrograms programs;
  const HANDLE first = programs.Start(root / L"engine" / L"Pellora.exe");
  const HANDLE second = programs.Start(root / L"engine" / L"Pellora.exe");
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(programs.Start(root / L"Pellora" / L"TolkarAppEx.exe"));
  ASSERT_TRUE(programs.Start(root / L"other" / L"TolkarAppEx.exe")) << "not below a folder of the product";
  ASSERT_TRUE(programs.Start(root / L"PelloraHost" / L"TolkarAppHost.exe"));
  ASSERT_TRUE(programs.Start(root / L"PelloraHost" / L"TolkarAppHost.exe"));
  Sleep(500);  // the programs have started up and keep their memory
  const uint64_t one = std::max(GetProcessPrivateMemoryKB(first), GetProcessPrivateMemoryKB(second));
  ASSERT_GT(one, 0u);

  const auto folder = test_support::MakeTempFolder(L"diagnosis-log");
  WriteDiagnosisLog(folder.wstring());

  const std::vector<std::string> lines = Lines(test_support::ReadFileBytes(folder / L"diagnosis.log"));
  std::vector<std::string> names;
  std::optional<UsageLine> engine;
  for (const std::string& line : lines) {
    for (const char* name :
         {"TEskHeadless.exe", "Pellora.exe", "PelloraStore.exe", "TolkarAppEx.exe", "TolkarAppHost.exe"}) {
      const std::optional<UsageLine> usage = ParseUsageLine(line, name);
      if (!usage) continue;
      names.push_back(name);
      if (std::string_view(name) == "Pellora.exe") engine = usage;
      if (std::string_view(name).starts_with("Tolkar")) {
        EXPECT_GE(usage->cpu, 0) << line;
      }
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"TEskHeadless.exe", "Pellora.exe", "PelloraStore.exe", "TolkarAppEx.exe",
                                             "TolkarAppHost.exe", "TolkarAppHost.exe"}))
      << "one line per product name, one per app host below a product folder";
  ASSERT_TRUE(engine.has_value());
  EXPECT_GE(engine->cpu, 0) << "the first of the two, measured";
  EXPECT_GT(engine->memory, one) << "the memory of both";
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
