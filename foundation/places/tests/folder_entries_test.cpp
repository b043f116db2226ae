// Work by handle in a held folder: entries are opened, replaced, renamed and
// removed only as themselves, never through a link or a second name of a
// file that lies elsewhere.
#include "foundation/places/folder_entries.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>

#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

struct HeldTemp {
  fs::path folder;
  HeldFolder held;
  FolderView view;
};

HeldTemp HoldNewFolder(const wchar_t* prefix) {
  HeldTemp temp;
  temp.folder = test_support::MakeTempFolder(prefix);
  EXPECT_EQ(HoldFolderBelow(temp.folder.wstring(), L"", FolderCreation::kExistingOnly, temp.held), 0u);
  temp.view = ViewOf(temp.held);
  return temp;
}

std::string Contents(const fs::path& file) { return test_support::ReadFileBytes(file); }

bool WriteAll(HANDLE file, const std::string& text) {
  DWORD written = 0;
  return WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

const EntryRequest kNewFile{EntryKind::kFile, EntryOpening::kCreateNew, GENERIC_WRITE, 0};
const EntryRequest kExistingFile{EntryKind::kFile, EntryOpening::kOpenExisting, GENERIC_READ, FILE_SHARE_READ};

}  // namespace

TEST(FolderEntries, OpensCreatesAndRenamesPlainEntriesByTheFoldersHandle) {
  HeldTemp temp = HoldNewFolder(L"entries-plain");
  ScopedFileHandle file;
  ASSERT_EQ(OpenFolderEntry(temp.view, L"a.partial", EntryRequest{EntryKind::kFile, EntryOpening::kCreateNew,
                                                                  GENERIC_WRITE | DELETE, 0},
                            file),
            0u);
  ASSERT_TRUE(WriteAll(file.get(), "bytes"));
  std::ofstream(temp.folder / L"a.7z") << "old";
  ASSERT_EQ(RenameFolderEntry(temp.view, file.get(), L"a.7z", true), 0u);
  file.reset();
  EXPECT_EQ(Contents(temp.folder / L"a.7z"), "bytes");
  EXPECT_FALSE(fs::exists(temp.folder / L"a.partial"));

  const struct {
    const wchar_t* name;
    EntryRequest request;
    DWORD error;
  } cases[] = {
      {L"a.7z", kNewFile, ERROR_FILE_EXISTS},
      {L"missing", kExistingFile, ERROR_FILE_NOT_FOUND},
      {L"sub", EntryRequest{EntryKind::kFolder, EntryOpening::kCreateNew, FILE_LIST_DIRECTORY, FILE_SHARE_READ}, 0},
      {L"sub", EntryRequest{EntryKind::kFolder, EntryOpening::kCreateNew, FILE_LIST_DIRECTORY, FILE_SHARE_READ},
       ERROR_ALREADY_EXISTS},
      {L"sub", kExistingFile, ERROR_DIRECTORY},
      {L"a.7z", EntryRequest{EntryKind::kFolder, EntryOpening::kOpenExisting, FILE_LIST_DIRECTORY, FILE_SHARE_READ},
       ERROR_DIRECTORY},
      {L"..", kExistingFile, ERROR_BAD_PATHNAME},
      {L"sub\\x", kNewFile, ERROR_BAD_PATHNAME},
      {L"NUL", kNewFile, ERROR_BAD_PATHNAME},
  };
  for (const auto& c : cases) {
    ScopedFileHandle entry;
    EXPECT_EQ(OpenFolderEntry(temp.view, c.name, c.request, entry), c.error) << fs::path(c.name).string();
    EXPECT_EQ(static_cast<bool>(entry), c.error == 0);
  }
  EXPECT_EQ(RenameFolderEntry(temp.view, INVALID_HANDLE_VALUE, L"..\\escape", false),
            static_cast<DWORD>(ERROR_BAD_PATHNAME));
}

TEST(FolderEntries, LinksAndSecondNamesAreNeitherOpenedNorWrittenThrough) {
  HeldTemp temp = HoldNewFolder(L"entries-links");
  const fs::path outside = test_support::MakeTempFolder(L"entries-outside");
  std::ofstream(outside / L"victim.txt") << "victim";
  const fs::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFileLink(temp.folder / L"file-link", outside / L"victim.txt"));
  ASSERT_TRUE(test_support::MakeFolderLink(temp.folder / L"folder-link", target));
  ASSERT_TRUE(CreateHardLinkW((temp.folder / L"second-name").c_str(), (outside / L"victim.txt").c_str(), nullptr));

  const struct {
    const wchar_t* name;
    EntryRequest request;
    DWORD error;
  } cases[] = {
      {L"file-link", kExistingFile, kErrorLinkInFolderPath},
      {L"file-link", EntryRequest{EntryKind::kFile, EntryOpening::kOpenOrCreate, GENERIC_WRITE, 0},
       kErrorLinkInFolderPath},
      {L"folder-link",
       EntryRequest{EntryKind::kFolder, EntryOpening::kOpenOrCreate, FILE_LIST_DIRECTORY, FILE_SHARE_READ},
       kErrorLinkInFolderPath},
      {L"second-name", EntryRequest{EntryKind::kFile, EntryOpening::kOpenExisting, GENERIC_WRITE, 0},
       kErrorSecondNameOfFile},
  };
  for (const auto& c : cases) {
    ScopedFileHandle entry;
    EXPECT_EQ(OpenFolderEntry(temp.view, c.name, c.request, entry), c.error) << fs::path(c.name).string();
    EXPECT_FALSE(entry);
  }

  // Replacing takes only the name: a second name goes, the file it shared
  // stays; a link goes as itself where the system shows it as one, and is
  // left in place where it cannot (Wine).
  ScopedFileHandle replaced;
  EXPECT_EQ(ReplaceFolderEntry(temp.view, L"second-name", GENERIC_WRITE, 0, replaced), 0u);
  ASSERT_TRUE(WriteAll(replaced.get(), "new"));
  replaced.reset();
  EXPECT_EQ(Contents(temp.folder / L"second-name"), "new");
  for (const wchar_t* link : {L"file-link", L"folder-link"}) {
    const DWORD error = ReplaceFolderEntry(temp.view, link, GENERIC_WRITE, 0, replaced);
    replaced.reset();
    // Wine shows neither link as one and leaves it: the link is refused.
    EXPECT_TRUE(error == 0 || error == kErrorLinkInFolderPath) << error;
  }
  EXPECT_EQ(Contents(outside / L"victim.txt"), "victim");
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
}

TEST(FolderEntries, RemovalEmptiesFoldersByHandleAndNeverGoesThroughALink) {
  HeldTemp temp = HoldNewFolder(L"entries-remove");
  const fs::path target = test_support::MakeLinkTarget();
  const fs::path outside = test_support::MakeTempFolder(L"entries-outside");
  std::ofstream(outside / L"victim.txt") << "victim";
  fs::create_directories(temp.folder / L"tree" / L"deep" / L"deeper");
  std::ofstream(temp.folder / L"tree" / L"deep" / L"deeper" / L"f.bin") << "f";
  std::ofstream(temp.folder / L"tree" / L"read-only.txt") << "r";
  SetFileAttributesW((temp.folder / L"tree" / L"read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  std::ofstream(temp.folder / L"keep.txt") << "keep";
  ASSERT_TRUE(CreateHardLinkW((temp.folder / L"tree" / L"second").c_str(), (outside / L"victim.txt").c_str(), nullptr));

  // A plain tree goes whole; the file that shared a name with it stays.
  EXPECT_EQ(ClearFolder(temp.view, [](std::wstring_view name) { return name == L"keep.txt"; }), 0u);
  EXPECT_FALSE(fs::exists(temp.folder / L"tree"));
  EXPECT_TRUE(fs::exists(temp.folder / L"keep.txt"));
  EXPECT_EQ(Contents(outside / L"victim.txt"), "victim");
  EXPECT_EQ(RemoveFolderEntry(temp.view, L"missing"), 0u);

  // A link deep in a tree is not walked through.
  fs::create_directories(temp.folder / L"tree" / L"deep");
  ASSERT_TRUE(test_support::MakeFolderLink(temp.folder / L"tree" / L"deep" / L"link", target));
  ASSERT_TRUE(test_support::MakeFileLink(temp.folder / L"tree" / L"file-link", outside / L"victim.txt"));
  const DWORD error = RemoveFolderEntry(temp.view, L"tree");
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_EQ(Contents(outside / L"victim.txt"), "victim");
  EXPECT_TRUE(test_support::RemovedAsALink(temp.folder / L"tree" / L"deep" / L"link"));
  // Windows removes the links as themselves and the tree with them; Wine
  // leaves them, and says so.
  EXPECT_EQ(error == 0, !fs::exists(temp.folder / L"tree"));
  if (error != 0) {
    EXPECT_EQ(error, kErrorLinkInFolderPath);
  }

  // A file another program holds open without sharing its deletion stays,
  // and the clearing says so.
  fs::create_directories(temp.folder / L"busy");
  const ScopedFileHandle busy(CreateFileW((temp.folder / L"busy" / L"open.bin").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, 0, nullptr));
  ASSERT_TRUE(busy);
  EXPECT_NE(RemoveFolderEntry(temp.view, L"busy"), 0u);
  EXPECT_TRUE(fs::exists(temp.folder / L"busy" / L"open.bin"));
}

TEST(FolderEntries, ListsEntriesThroughTheHandle) {
  HeldTemp temp = HoldNewFolder(L"entries-list");
  std::ofstream(temp.folder / L"one.txt") << "12345";
  fs::create_directories(temp.folder / L"two");
  std::vector<FolderEntryInfo> entries;
  ASSERT_EQ(ListFolderEntries(temp.view.handle, entries), 0u);
  ASSERT_EQ(entries.size(), 2u);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  EXPECT_EQ(entries[0].name, L"one.txt");
  EXPECT_EQ(entries[0].size, 5u);
  EXPECT_TRUE(entries[1].attributes & FILE_ATTRIBUTE_DIRECTORY);

  // The same handle listed again shows what changed meanwhile.
  std::ofstream(temp.folder / L"three.txt") << "3";
  ASSERT_EQ(ListFolderEntries(temp.view.handle, entries), 0u);
  EXPECT_EQ(entries.size(), 3u);
}
