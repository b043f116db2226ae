#include "foundation/board_maker.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "foundation/system_programs.h"
#include "foundation/text_encoding.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// What the tool writes into a file or a pipe when it writes UTF-16: the
// byte-order mark, then little-endian code units.
std::string Utf16Output(std::wstring_view text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

}  // namespace

TEST(BoardMaker, ToolOutputIsDecodedAndLosesHeadingLineBreaksAndBlanks) {
  struct Case {
    std::string what, output, expected;
  };
  const Case cases[] = {
      {"ANSI, as written into a pipe on Windows", "Manufacturer  \r\r\nASUSTeK COMPUTER INC.  \r\r\n\r\r\n",
       "ASUSTeKCOMPUTERINC."},
      {"ANSI, plain line breaks", "Manufacturer\r\nLENOVO\r\n", "LENOVO"},
      {"ANSI, the heading's word inside the name", "Manufacturer \r\n Manufacturer Board Co\r\n", "BoardCo"},
      // Recorded from the system's tool writing into a pipe.
      {"UTF-16 with byte-order mark",
       std::string("\xFF\xFEM\0a\0n\0u\0f\0a\0c\0t\0u\0r\0e\0r\0 \0 \0 \0 \0 \0 \0 \0\r\0\n\0"
                   "I\0n\0t\0e\0l\0 \0C\0o\0r\0p\0o\0r\0a\0t\0i\0o\0n\0 \0 \0\r\0\n\0",
                   0x56),
       "IntelCorporation"},
      {"UTF-16 beyond ASCII", Utf16Output(L"Manufacturer  \r\n\u8054\u60F3 GmbH \u00C9 \r\n"),
       "\xE8\x81\x94\xE6\x83\xB3GmbH\xC3\x89"},
      {"UTF-16 with no value", Utf16Output(L"Manufacturer  \r\n\r\n"), ""},
      {"UTF-16 cut in a code unit", Utf16Output(L"Manufacturer\r\nACME\r\n") + "\x41", "ACME"},
      {"nothing", "", ""},
  };
  std::vector<std::string> command_lines;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GetBaseBoardManufacturer([&](std::string_view command_line) {
      command_lines.emplace_back(command_line);
      return c.output;
    });
    EXPECT_EQ(BaseBoardManufacturer(), c.expected);
  }
  // The tool comes from the system folder, never from the search path.
  const std::string wmic = WideToUtf8(SystemProgramPath(kWmicProgram));
  ASSERT_FALSE(command_lines.empty());
  EXPECT_EQ(Lower(command_lines[0]), Lower("\"" + wmic + "\" BaseBoard get Manufacturer"));
  EXPECT_NE(Lower(wmic).find("\\system32\\wbem\\wmic.exe"), std::string::npos) << wmic;
}

// The system's tool always names some maker (Wine's names one even without
// firmware tables): its answer arrives whole and decoded.
TEST(BoardMaker, RealToolsAnswerIsCleanReadableText) {
  GetBaseBoardManufacturer();
  const std::string maker = BaseBoardManufacturer();
  ASSERT_FALSE(maker.empty());
  const std::wstring wide = Utf8ToWide(maker);
  EXPECT_EQ(WideToUtf8(wide), maker) << "not UTF-8";
  for (const wchar_t c : wide) {
    EXPECT_TRUE(std::iswprint(c) && !std::iswspace(c) && c != 0xFFFD) << "character " << static_cast<int>(c);
  }
  EXPECT_EQ(maker.find("Manufacturer"), std::string::npos) << maker;
}
