// A path someone gave is made whole as Windows makes it before anything is
// held by it: any spelling of a folder names that folder.
#include "foundation/places/whole_path_form.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// GetShortPathNameW returns the needed size instead of copying when the buffer is too small, so a
// length of MAX_PATH or more is treated like a failure and gives an empty name.
std::wstring ShortName(const fs::path& path) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetShortPathNameW(path.c_str(), buffer, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace

TEST(WholePathForm, GivesTheFullPathWithTheLongNameOfEachPartThatExists) {
  const fs::path base = test_support::MakeTempFolder(L"whole-path");
  const fs::path long_folder = base / L"a folder with a long name";
  fs::create_directories(long_folder / L"inner");
  const std::wstring short_folder = ShortName(long_folder);
  ASSERT_FALSE(short_folder.empty());
  // The short-name cases mean something only when the volume keeps 8.3 names, so the test stops
  // here when the short name equals the long one.
  ASSERT_NE(fs::path(short_folder).filename(), long_folder.filename()) << "the system gives the folder a short name";
  const std::wstring b = base.wstring();
  const struct {
    const char* what;
    std::wstring given;
    fs::path whole;
  } cases[] = {
      {"already whole", long_folder.wstring(), long_folder},
      {"a short name", short_folder, long_folder},
      {"a short name with parts still to make", short_folder + L"\\new\\dl", long_folder / L"new" / L"dl"},
      {"dot and dot-dot", b + L"\\.\\a folder with a long name\\inner\\..\\new", long_folder / L"new"},
      {"doubled and forward separators", b + L"\\\\a folder with a long name//inner", long_folder / L"inner"},
      {"a trailing separator", long_folder.wstring() + L"\\", long_folder},
      {"nothing of it exists", b + L"\\missing\\..\\gone\\dl", base / L"gone" / L"dl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring whole = WholePathForm(c.given);
    EXPECT_EQ(fs::path(whole).lexically_normal(), c.whole.lexically_normal()) << fs::path(whole);
    // The search starts at index 2 so a leading "\\" of a "\\?\" or network prefix is not taken
    // for a doubled separator.
    EXPECT_EQ(whole.find(L"\\\\", 2), std::wstring::npos) << fs::path(whole);
  }
  // An empty path gives an empty result rather than the current folder.
  EXPECT_EQ(WholePathForm(L""), L"");
  // The error_code overload keeps a failed cleanup from throwing out of the test.
  std::error_code ignored;
  fs::remove_all(base, ignored);
}
