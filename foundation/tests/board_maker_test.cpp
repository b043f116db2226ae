#include "board_maker.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "system_programs.h"
#include "text_encoding.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

TEST(BoardMaker, ToolOutputLosesHeadingLineBreaksAndBlanks) {
  struct Case {
    std::string output, expected;
  };
  const Case cases[] = {
      {"Manufacturer  \r\r\nASUSTeK COMPUTER INC.  \r\r\n\r\r\n", "ASUSTeKCOMPUTERINC."},
      {"Manufacturer\r\nLENOVO\r\n", "LENOVO"},
      {"Manufacturer \r\n Manufacturer Board Co\r\n", "BoardCo"},
      {"", ""},
  };
  std::vector<std::string> command_lines;
  for (const auto& c : cases) {
    GetBaseBoardManufacturer([&](std::string_view command_line) {
      command_lines.emplace_back(command_line);
      return c.output;
    });
    EXPECT_EQ(BaseBoardManufacturer(), c.expected) << c.output;
  }
  // The tool comes from the system folder, never from the search path.
  const std::string wmic = WideToUtf8(SystemProgramPath(kWmicProgram));
  ASSERT_FALSE(command_lines.empty());
  EXPECT_EQ(Lower(command_lines[0]), Lower("\"" + wmic + "\" BaseBoard get Manufacturer"));
  EXPECT_NE(Lower(wmic).find("\\system32\\wbem\\wmic.exe"), std::string::npos) << wmic;
}

TEST(BoardMaker, RealToolRunsAndItsAnswerIsCleanedUp) {
  GetBaseBoardManufacturer();
  const std::string maker = BaseBoardManufacturer();
  EXPECT_EQ(maker.find_first_of(" \r\n"), std::string::npos) << maker;
}
