/*
 * Tests SafeEntryPath, which turns an archive entry name into a relative Windows path or refuses
 * it. Accepted names get backslashes and lose empty and single-dot segments and trailing
 * separators. They keep non-ASCII text and device names such as CON. Refused names are empty,
 * rooted, on a drive or UNC path, or climb with "..". Others name a stream, hold segments of only
 * dots or spaces, or contain NUL or tab.
 */
#include "kits/archive/entry_name.h"

#include <gtest/gtest.h>

namespace archive {
namespace {

TEST(SafeEntryPath, KeepsNamesBelowTheRootWithBackslashes) {
  const struct {
    std::wstring_view name;
    std::wstring_view path;
  } cases[] = {
      {L"file.txt", L"file.txt"},
      {L"a/b/c.txt", L"a\\b\\c.txt"},
      {L"a\\b\\", L"a\\b"},
      {L"a//./b", L"a\\b"},
      {L"données/日本語 ファイル.txt", L"données\\日本語 ファイル.txt"},
      {L"..a/b..", L"..a\\b.."},
      {L"CON", L"CON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name.size() << " chars");
    const std::optional<std::wstring> path = SafeEntryPath(c.name);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, c.path);
  }
}

TEST(SafeEntryPath, RefusesAbsoluteDriveClimbingAndEmptyNames) {
  const std::wstring_view refused[] = {
      L"", L".", L"/", L"./", L"\\x", L"/etc/passwd", L"\\\\server\\share\\x", L"\\\\?\\C:\\x",
      L"C:\\x", L"C:x", L"c:/x", L"a/b:stream", L"..", L"../x", L"..\\x", L"a/../../x", L"a\\..",
      L"a/.../b", L"a/. ./b", L"a/.. /b", L"a/ /b", std::wstring_view(L"a\0b", 3), L"a\tb",
  };
  for (std::wstring_view name : refused) {
    SCOPED_TRACE(testing::Message() << "case of " << name.size() << " chars");
    EXPECT_FALSE(SafeEntryPath(name).has_value());
  }
}

}  // namespace
}  // namespace archive
