#include "common/device_ids/vesko_config_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
  std::string input;
  std::string escaped;
};

TEST(VeskoConfigText, EscapesQuotesBackslashesAndControlBytesOnly) {
  const EscapeCase cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
      {"\x01", "\\u0001"},
      {"a\x1F"
       "b",
       "a\\u001Fb"},
      {"\x0B\x1B", "\\u000B\\u001B"},
      // Bytes of 127 and above pass unchanged, so UTF-8 stays as it is.
      {"\x7F", "\x7F"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"\xE4\xB8\xAD\n", "\xE4\xB8\xAD\\n"},
      // A NUL byte inside the text is not a control byte of the table.
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(JsonEscapeString(c.input), c.escaped) << c.input;
}

TEST(VeskoConfigText, WritesKeysAsTheyAreAndEscapedValuesInKeyOrder) {
  EXPECT_EQ(StringMapToJson({{"GUID", "0123456789abcdef0123456789abcdef"}}),
            "{\"GUID\":\"0123456789abcdef0123456789abcdef\"}");
  EXPECT_EQ(StringMapToJson({{"z", "1"}, {"a\"b", "x\"y"}}), "{\"a\"b\":\"x\\\"y\",\"z\":\"1\"}");
  EXPECT_EQ(StringMapToJson({}), "{}");
}

}  // namespace
