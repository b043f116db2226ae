#include "foundation/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string NestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BoundedJson, NestingCountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* text;
    std::size_t max_depth;
    bool within;
  };
  const Case cases[] = {
      {"5", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {R"({"a":[{}],"b":{}})", 3, true},
      {R"({"a":[{}],"b":{}})", 2, false},
      {R"("[[[[{{{{")", 0, true},              // brackets inside a string
      {R"(["\"[[[", 1])", 1, true},            // an escaped quote does not end the string
      {R"(["\\", [1]])", 1, false},            // an escaped backslash does not escape the quote
      {R"(["\\", [1]])", 2, true},
      {"]]]][[", 2, true},                     // stray closers do not buy depth
      {"]]]][[", 1, false},
      {"[[[\"unterminated", 3, true},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonNestingWithin(c.text, c.max_depth), c.within) << c.text << " within " << c.max_depth;
  }
}

TEST(BoundedJson, ValuesUpToTheLimitParseAndDeeperOnesAreRefusedBeforeParsing) {
  JsonTextError error = JsonTextError::kNotJson;
  std::optional<nlohmann::json> deepest = ParseBoundedJson(NestedArrays(kMaxJsonDepth), &error);
  ASSERT_TRUE(deepest);
  EXPECT_EQ(error, JsonTextError::kNone);
  const nlohmann::json copy = *deepest;  // copying recurses once per level
  EXPECT_EQ(copy.dump().size(), 2 * kMaxJsonDepth);

  EXPECT_FALSE(ParseBoundedJson(NestedArrays(kMaxJsonDepth + 1), &error));
  EXPECT_EQ(error, JsonTextError::kTooDeep);

  // Well under a megabyte, and deep enough to overflow any thread's stack
  // once copied.
  const std::string hostile = R"({"data":)" + NestedArrays(300000) + "}";
  EXPECT_FALSE(ParseBoundedJson(hostile, &error));
  EXPECT_EQ(error, JsonTextError::kTooDeep);

  EXPECT_FALSE(ParseBoundedJson("{\"a\":", &error));
  EXPECT_EQ(error, JsonTextError::kNotJson);
  EXPECT_FALSE(ParseBoundedJson("\"\xC3\x28\"", &error)) << "invalid UTF-8 in a string";
  EXPECT_EQ(error, JsonTextError::kNotJson);
  EXPECT_EQ(ParseBoundedJson(R"({"a":[1,"]"]})"), (nlohmann::json{{"a", {1, "]"}}}));
  EXPECT_EQ(ParseBoundedJson("[[1]]", nullptr, 1), std::nullopt) << "a caller's own limit";
}

TEST(BoundedJson, ThrowingFormRaisesTheLibrarysParseError) {
  EXPECT_EQ(ParseBoundedJsonOrThrow(R"({"k":[true]})"), (nlohmann::json{{"k", {true}}}));
  EXPECT_THROW(ParseBoundedJsonOrThrow(NestedArrays(300000)), nlohmann::json::parse_error);
  EXPECT_THROW(ParseBoundedJsonOrThrow("[1,"), nlohmann::json::parse_error);
  EXPECT_THROW(ParseBoundedJsonOrThrow("[[2]]", 1), nlohmann::json::parse_error);
}

}  // namespace
