// Runs the built installer as a separate process, as the store or a user
// would start it, and checks its exit code and the log it wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process_runner.h"

namespace {

struct InstallerRun {
  test_support::ChildResult result;
  std::string log;
};

// Starts the installer with `arguments` and a temporary folder of its own,
// so its log file belongs to this run alone.
InstallerRun RunInstaller(const std::wstring& arguments) {
  const auto temp = test_support::MakeTempFolder(L"installer-run");
  const auto installer = test_support::ExeFolder().parent_path() / L"src" / L"PelloraInstaller.exe";
  InstallerRun run;
  run.result = test_support::RunChild(L"\"" + installer.wstring() + L"\" " + arguments,
                                      {{L"TMP", temp.wstring()}, {L"TEMP", temp.wstring()}});
  run.log = test_support::ReadFileBytes(temp / L"Morvale" / L"Pellora" / L"pellora_install.log");
  return run;
}

}  // namespace

TEST(InstallerRun, SilentRunLogsItsCommandLineAndChoicesAndEndsWithTheStoredCode) {
  const InstallerRun run = RunInstaller(L"--mode=2 --disable-self-update=1 --force-channel 3000 --bogus=1");
  ASSERT_TRUE(run.result.finished);
  // The component list cannot be had in this run: the job's failure code is the exit code.
  EXPECT_EQ(run.result.exit_code, 1u);
  EXPECT_NE(run.log.find("log start\n"), std::string::npos);
  EXPECT_NE(run.log.find("[Initialize]: [cmd]: \""), std::string::npos);
  EXPECT_NE(run.log.find("--mode=2 --disable-self-update=1 --force-channel 3000 --bogus=1\n"), std::string::npos);
  EXPECT_NE(run.log.find("[ParseCmd]: [ForceChannel][Origin]:2000 [Force]: 3000\n"), std::string::npos);
  EXPECT_NE(run.log.find("[ParseCmd]: [PullupType]: 1 [InstallMode]: 2\n"), std::string::npos);
  EXPECT_NE(run.log.find("[WinMain]: not install kro\n"), std::string::npos);
  EXPECT_NE(run.log.find("install_task exit, success\n"), std::string::npos);
  EXPECT_NE(run.log.find("log end\n=================================================================\n"),
            std::string::npos);
}
