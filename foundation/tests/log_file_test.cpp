// The log is opened by handle in its held folder, which the user's programs
// can write: whatever they plant under the log's name is never written
// through.
#include "foundation/log_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/places/held_folder.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;

namespace {

void Append(HANDLE file, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
}

enum class Planted { kNothing, kOwnLog, kSecondName, kFileLink, kFolderLink, kFolder };

}  // namespace

TEST(LogFile, WhatIsPlantedUnderTheLogsNameIsNeverWrittenThrough) {
  struct Case {
    Planted planted;
    const char* description;
    bool appended;  // the earlier lines stay
  };
  const Case cases[] = {
      {Planted::kNothing, "nothing", false},
      {Planted::kOwnLog, "the log of an earlier run", true},
      {Planted::kSecondName, "a second name of a file elsewhere", false},
      {Planted::kFileLink, "a link to a file elsewhere", false},
      {Planted::kFolderLink, "a link to a folder elsewhere", false},
      {Planted::kFolder, "a folder", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const fs::path outside = test_support::MakeLinkTarget();
    const fs::path victim = outside / L"keep.txt";
    const fs::path folder = test_support::MakeTempFolder(L"log-file");
    const fs::path log = folder / L"sample.log";
    switch (c.planted) {
      case Planted::kNothing: break;
      case Planted::kOwnLog: std::ofstream(log, std::ios::binary) << "earlier\n"; break;
      case Planted::kSecondName: ASSERT_TRUE(CreateHardLinkW(log.c_str(), victim.c_str(), nullptr)); break;
      case Planted::kFileLink: ASSERT_TRUE(test_support::MakeFileLink(log, victim)); break;
      case Planted::kFolderLink: ASSERT_TRUE(test_support::MakeFolderLink(log, outside)); break;
      case Planted::kFolder: fs::create_directories(log / L"inside"); break;
    }
    HeldFolder held;
    ASSERT_EQ(HoldFolderBelow(folder.wstring(), L"", FolderCreation::kExistingOnly, held), 0u);
    const test_support::UserWorkRecord record;

    ScopedFileHandle file = OpenLogFile(ViewOf(held), L"sample.log", true);
    const bool opened = file.valid();
    if (opened) Append(file.get(), "line\n");
    file.reset();

    EXPECT_TRUE(record.AllAsUser("log"));
    EXPECT_TRUE(test_support::LinkTargetIntact(outside));
    EXPECT_EQ(test_support::ReadFileBytes(victim), "keep");
    switch (c.planted) {
      case Planted::kNothing:
      case Planted::kOwnLog:
      case Planted::kSecondName:
        EXPECT_EQ(test_support::ReadFileBytes(log), c.appended ? "earlier\nline\n" : "line\n");
        break;
      case Planted::kFileLink:
      case Planted::kFolderLink:
        // The link goes and the log is made anew (Windows), or, where the
        // system does not show it as a link (Wine), it stays and there is no
        // log: either way what it names is untouched (above).
        if (opened) {
          EXPECT_EQ(test_support::ReadFileBytes(log), "line\n");
        }
        break;
      case Planted::kFolder:
        EXPECT_FALSE(opened) << "a folder is left as it is";
        EXPECT_TRUE(fs::is_directory(log / L"inside"));
        break;
    }
  }
}

// Without appending the log starts empty, in a new file: an earlier one is
// never truncated in place.
TEST(LogFile, ANewLogReplacesTheEarlierOne) {
  const fs::path folder = test_support::MakeTempFolder(L"log-file-new");
  std::ofstream(folder / L"sample.log", std::ios::binary) << "earlier\n";
  HeldFolder held;
  ASSERT_EQ(HoldFolderBelow(folder.wstring(), L"", FolderCreation::kExistingOnly, held), 0u);
  ScopedFileHandle file = OpenLogFile(ViewOf(held), L"sample.log", false);
  ASSERT_TRUE(file);
  Append(file.get(), "line\n");
  file.reset();
  EXPECT_EQ(test_support::ReadFileBytes(folder / L"sample.log"), "line\n");
}
