/*
 * Tests the registry helpers against real keys under RegistryTestKey paths. It covers readers that
 * fall back to a default, writers that create missing keys, deletion of values and trees, the 32-
 * and 64-bit views and the user-hive switch. WriteRawValue stores malformed types and sizes so the
 * readers' type and byte-count rules can be checked. The tests write under HKEY_LOCAL_MACHINE,
 * which needs an elevated process.
 */
#include "foundation/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/registry_test_key.h"
#include "foundation/text_encoding.h"

namespace {

// The label is also used as the registry value name.
struct RawValue {
  const char* label;
  DWORD type;
  std::vector<BYTE> bytes;
};

// UTF-16 bytes as REG_SZ stores them, with two zero bytes added when with_nul is set; for example,
// L"hi" gives 4 bytes, or 6 with the terminator.
std::vector<BYTE> Utf16Bytes(const std::wstring& text, bool with_nul) {
  const auto* begin = reinterpret_cast<const BYTE*>(text.data());
  std::vector<BYTE> bytes(begin, begin + text.size() * sizeof(wchar_t));
  if (with_nul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// The eight bytes in memory order, which on Windows is the little-endian order REG_QWORD uses.
std::vector<BYTE> QwordBytes(int64_t value) {
  const auto* begin = reinterpret_cast<const BYTE*>(&value);
  return std::vector<BYTE>(begin, begin + sizeof value);
}

}  // namespace

TEST(Registry, StringValuesThatReadAsTextOrAsTheDefault) {
  RegistryTestKey key(L"read-string");
  struct Case {
    RawValue value;
    std::wstring expected;
  };
  // Five bytes leave half a character at the end, which is not a whole number of UTF-16 units.
  std::vector<BYTE> odd = Utf16Bytes(L"ab", false);
  odd.push_back('c');
  // Only REG_SZ and REG_EXPAND_SZ read as text. Expandable text comes back unexpanded, and text
  // stops at the first terminator inside the data.
  const Case cases[] = {
      {{"plain", REG_SZ, Utf16Bytes(L"hello", true)}, L"hello"},
      {{"only the NUL", REG_SZ, Utf16Bytes(L"", true)}, L""},
      {{"no bytes at all", REG_SZ, {}}, L"default"},
      {{"odd byte count", REG_SZ, odd}, L"default"},
      {{"text after a NUL", REG_SZ, Utf16Bytes(std::wstring(L"a\0b", 3), true)}, L"a"},
      {{"unexpanded", REG_EXPAND_SZ, Utf16Bytes(L"%TEMP%\\x", true)}, L"%TEMP%\\x"},
      {{"multi-string", REG_MULTI_SZ, Utf16Bytes(std::wstring(L"a\0", 2), true)}, L"default"},
      {{"binary", REG_BINARY, Utf16Bytes(L"bin", true)}, L"default"},
      {{"dword", REG_DWORD, {1, 0, 0, 0}}, L"default"},
  };
  for (const auto& c : cases) {
    const std::wstring name = Utf8ToWide(c.value.label);
    ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key.path(), name, c.value.type, c.value.bytes.data(),
                              static_cast<DWORD>(c.value.bytes.size())))
        << c.value.label;
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.path(), name, L"default"), c.expected)
        << c.value.label;
  }
  // Stored without its NUL. The registry adds a NUL the caller forgot to count
  // when one follows the data, so the data is followed by another character.
  const wchar_t unterminated[] = L"abcX";
  // Six bytes hold only abc.
  ASSERT_TRUE(WriteRawValue(HKEY_CURRENT_USER, key.path(), L"missing NUL", REG_SZ, unterminated, 6));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"missing NUL", L"default"), L"default");

  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"absent", L"default"), L"default");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.Sub(L"absent"), L"plain", L"default"), L"default");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"plain", L"default"), L"default")
      << "the machine root is a different place";
}

TEST(Registry, OnlyEightByteQwordsCountAsNumbers) {
  RegistryTestKey key(L"read-qword");
  struct Case {
    RawValue value;
    int64_t expected;
    bool exists;
  };
  std::vector<BYTE> twelve = QwordBytes(5);
  twelve.insert(twelve.end(), {0, 0, 0, 0});
  const Case cases[] = {
      {{"qword", REG_QWORD, QwordBytes(0x123456789A)}, 0x123456789A, true},
      {{"negative", REG_QWORD, QwordBytes(-5)}, -5, true},
      {{"dword", REG_DWORD, {7, 0, 0, 0}}, -1, false},
      {{"binary", REG_BINARY, QwordBytes(9)}, -1, false},
      {{"too long", REG_QWORD, twelve}, -1, true},
      {{"text", REG_SZ, Utf16Bytes(L"12", true)}, -1, false},
  };
  for (const auto& c : cases) {
    const std::wstring name = Utf8ToWide(c.value.label);
    ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, key.path(), name, c.value.type, c.value.bytes.data(),
                              static_cast<DWORD>(c.value.bytes.size())));
    EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), name, -1), c.expected) << c.value.label;
  }
  // RegQwordExists looks in the root it is given, at the type alone.
  EXPECT_TRUE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"qword"));
  EXPECT_FALSE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"dword"));
  EXPECT_FALSE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"absent"));
  // The same path under HKEY_CURRENT_USER gets this value, which the machine root must not report.
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key.path(), L"user only", 1));
  EXPECT_FALSE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"user only"));
  // RegValueExists takes any type and size, an empty value included.
  for (const auto& c : cases) {
    EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), Utf8ToWide(c.value.label)))
        << c.value.label;
  }
  // A zero-length REG_BINARY value still exists.
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, key.path(), L"empty", REG_BINARY, nullptr, 0));
  EXPECT_TRUE(RegValueExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"empty"));
  EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"absent"));
  EXPECT_FALSE(RegValueExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"user only"));
}

TEST(Registry, WritesCreateMissingKeysInBothRoots) {
  RegistryTestKey key(L"write");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring nested = key.Sub(L"a\\b\\c");
    ASSERT_TRUE(RegWriteString(root, RegView::k64, nested, L"text", L"value"));
    EXPECT_EQ(RegReadString(root, RegView::k64, nested, L"text", L""), L"value");
    ASSERT_TRUE(RegWriteQword(root, RegView::k64, nested, L"number", -42));
    EXPECT_EQ(RegReadQword(root, RegView::k64, nested, L"number", 0), -42);

    DWORD type = 0, size = 0;
    // RRF_SUBKEY_WOW6464KEY reads the 64-bit view directly, confirming that a REG_QWORD of 8 bytes
    // was stored, beyond the helper reading back its own value.
    ASSERT_EQ(RegGetValueW(root, nested.c_str(), L"number", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY, &type, nullptr,
                           &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));
    EXPECT_EQ(size, 8u);
  }
}

TEST(Registry, StringWritesStopAtTheFirstNulAndHandleEmptyNames) {
  RegistryTestKey key(L"write-edges");
  const std::wstring only_key = key.Sub(L"only-key");
  // An empty name with empty text only creates the key. An empty name with text writes the key's
  // default value.
  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, only_key, L"", L""));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, only_key));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, only_key, L""));

  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"", L"default text"));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"", L""), L"default text");

  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"cut", std::wstring(L"ab\0cd", 5)));
  DWORD size = 0;
  RegGetValueW(HKEY_CURRENT_USER, key.path().c_str(), L"cut", RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr,
               nullptr, &size);
  EXPECT_EQ(size, 6u) << "two characters and the NUL";

  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"empty", L""));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"empty", L"default"), L"");

  // A default-constructed wstring_view has no data pointer. The write fails with
  // ERROR_INVALID_DATA and stores nothing, whereas L"" above stores an empty string.
  EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"no storage", std::wstring_view()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, key.path(), L"no storage"));
}

TEST(Registry, DeleteValuesCountsMissingOnesAsDeleted) {
  RegistryTestKey key(L"delete-values");
  // Deleting from a missing key succeeds.
  EXPECT_TRUE(RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, key.Sub(L"absent"), {L"x"}));

  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"one", L"1"));
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key.path(), L"two", 2));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key.path(), L"kept", L"3"));
  // Missing names among the list count as deleted; only the listed values go, and kept stays.
  EXPECT_TRUE(RegDeleteValues(HKEY_CURRENT_USER, RegView::k64, key.path(), {L"one", L"never there", L"two"}));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, key.path(), L"one"));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, key.path(), L"two"));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, key.path(), L"kept"));
}

TEST(Registry, DeleteKeyRecursiveRemovesWholeTreesOnly) {
  RegistryTestKey key(L"delete-tree");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring tree = key.Sub(L"tree");
    // Leaves up to four levels deep, plus a value on the tree key itself, so the deletion has to
    // go bottom-up through several branches.
    for (const wchar_t* leaf : {L"a\\b\\c\\d", L"a\\b\\e", L"a\\f", L"g"}) {
      ASSERT_TRUE(RegWriteString(root, RegView::k64, tree + L"\\" + leaf, L"v", L"x"));
    }
    ASSERT_TRUE(RegWriteString(root, RegView::k64, tree, L"v", L"x"));
    // A sibling whose name starts with the same text must survive the deletion.
    ASSERT_TRUE(RegWriteString(root, RegView::k64, key.Sub(L"tree-sibling"), L"v", L"x"));

    EXPECT_TRUE(RegDeleteKeyRecursive(root, RegView::k64, tree));
    EXPECT_FALSE(KeyExists(root, tree));
    EXPECT_TRUE(KeyExists(root, key.Sub(L"tree-sibling")));
    EXPECT_TRUE(RegDeleteKeyRecursive(root, RegView::k64, tree)) << "a missing key counts as deleted";
  }
  // An empty path would name the root itself, which the helper refuses.
  EXPECT_FALSE(RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, L"")) << "never the whole hive";
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software"));
}

TEST(Registry, EachCallSeesTheViewItNames) {
  // The machine's software keys of 32-bit programs lie apart from the 64-bit
  // ones; the view a call names is the one it reads, writes and deletes in.
  RegistryTestKey key(L"view");
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"text", L"32"));
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"number", 32));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"text", L"none"), L"32");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"text", L"none"), L"none");
  EXPECT_TRUE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"number"));
  EXPECT_FALSE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"number"));

  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"text", L"64"));
  // Deleting in the 32-bit view leaves the 64-bit value of the same name.
  EXPECT_TRUE(RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), {L"text"}));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"text", L"none"), L"none");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"text", L"none"), L"64");

  // Removing the 32-bit key takes its qword with it, while the 64-bit key and its text stay.
  EXPECT_TRUE(RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k32, key.path()));
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k32, key.path(), L"number", -1), -1);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key.path(), L"text", L"none"), L"64");
}

TEST(Registry, NoImpersonationWhileTheUserHiveSwitchIsOff) {
  // The switch starts off. Turning it back off at the end keeps later tests from seeing it on.
  EXPECT_FALSE(IsUserHiveSwitchOn());
  EXPECT_FALSE(ImpersonateIfUserHive(HKEY_CURRENT_USER).active());
  SetUserHiveSwitch(true);
  EXPECT_FALSE(ImpersonateIfUserHive(HKEY_LOCAL_MACHINE).active()) << "only the user root is redirected";
  SetUserHiveSwitch(false);
}
