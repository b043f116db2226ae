// A program started from a held folder is the plain file found there: a
// second name of a file elsewhere, or a link, in its place is not taken, and
// the one taken cannot be replaced before it starts.
#include "foundation/places/program_in_held_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/component_stubs.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

TEST(HeldProgram, OnlyThePlainFileOfThatNameIsHeldAndStarted) {
  const fs::path stub = test_support::ComponentStubFolder() / L"Setup.exe";
  ASSERT_TRUE(fs::exists(stub));
  const struct {
    const char* name;
    std::function<void(const fs::path& program, const fs::path& elsewhere)> place;
    DWORD result;
  } cases[] = {
      {"a plain file", [&](const fs::path& program, const fs::path&) { fs::copy_file(stub, program); }, 0},
      {"a second name of a file elsewhere",
       [&](const fs::path& program, const fs::path& elsewhere) {
         fs::copy_file(stub, elsewhere / L"Setup.exe");
         fs::create_hard_link(elsewhere / L"Setup.exe", program);
       },
       ERROR_FILE_INVALID},
      {"a link to a file elsewhere",
       [&](const fs::path& program, const fs::path& elsewhere) {
         fs::copy_file(stub, elsewhere / L"Setup.exe");
         ASSERT_TRUE(test_support::MakeFileLink(program, elsewhere / L"Setup.exe"));
       },
       kErrorLinkInFolderPath},
      {"missing", [](const fs::path&, const fs::path&) {}, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = test_support::MakeTempFolder(L"held-program");
    const fs::path elsewhere = test_support::MakeTempFolder(L"held-program-elsewhere");
    c.place(folder / L"Setup.exe", elsewhere);
    HeldFolder held;
    ASSERT_EQ(HoldFolderBelow(folder.wstring(), L"", FolderCreation::kExistingOnly, held), 0u);

    HeldProgram program;
    ASSERT_EQ(HoldProgramInFolder(held, L"Setup.exe", program), c.result);
    if (c.result != 0) {
      EXPECT_FALSE(program);
      continue;
    }
    ASSERT_TRUE(program);
    fs::copy_file(stub, elsewhere / L"Other.exe");
    EXPECT_FALSE(
        MoveFileExW((elsewhere / L"Other.exe").c_str(), (folder / L"Setup.exe").c_str(), MOVEFILE_REPLACE_EXISTING))
        << "nothing replaces the held program";
    EXPECT_EQ(ScopedFileHandle(CreateFileW((folder / L"Setup.exe").c_str(), GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr))
                  .valid(),
              false)
        << "nor writes into it";
    ScopedKernelHandle process;
    ASSERT_EQ(StartHeldProgram(program, L"--install \"1\"", process), 0u);
    ASSERT_TRUE(process);
    ASSERT_EQ(WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD exit_code = 1;
    EXPECT_TRUE(GetExitCodeProcess(process.get(), &exit_code));
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(test_support::RecordedLines(folder / L"setup_command_line.txt"),
              std::vector<std::string>{"--install \"1\""});
  }
}
