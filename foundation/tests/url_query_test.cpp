#include "foundation/url_query.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

TEST(UrlQuery, Table) {
  struct Case {
    std::string url;
    std::string base;
    std::unordered_map<std::string, std::string> query;
  };
  const Case cases[] = {
      {"kro://open?rid=77&x=1", "kro://open", {{"rid", "77"}, {"x", "1"}}},
      {"a?b?c=1", "a?b", {{"c", "1"}}},               // base ends at the last "?"
      {"x?a=1&a=2", "x", {{"a", "2"}}},               // a later pair wins
      {"x?k=&j", "x", {{"k", ""}}},                   // empty value; a bare key is no pair
      {"no-query", "", {}},
      {"path=1?q=2", "path=1", {{"path", "1"}, {"q", "2"}}},  // the base can hold a pair too
      {"x?a=b=c", "x", {{"a=b", "c"}}},               // a pair splits at its last "="
      {"x?=v&=", "x", {}},                            // no key before the "="
      {"?a=1", "", {{"a", "1"}}},                     // nothing before the "?"
      {"", "", {}},
  };
  for (const auto& c : cases) {
    const ParsedUrl parsed = ParseUrlQuery(c.url);
    EXPECT_EQ(parsed.base, c.base) << c.url;
    EXPECT_EQ(parsed.query, c.query) << c.url;
  }
}

// The parser must agree with the two ECMAScript patterns "(.+)\?" and
// "([^?&]+)=([^?&]*)" on every input; short random texts over the
// characters that matter cover the corner cases.
TEST(UrlQuery, AgreesWithTheRegularExpressionsOnRandomTexts) {
  const std::regex base_pattern("(.+)\\?");
  const std::regex pair_pattern("([^?&]+)=([^?&]*)");
  const char alphabet[] = {'a', 'b', '=', '?', '&', '\n', '\r'};
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string url;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) url.push_back(alphabet[random() % sizeof alphabet]);

    ParsedUrl expected;
    std::smatch match;
    if (std::regex_search(url, match, base_pattern)) expected.base = match[1];
    for (auto it = std::sregex_iterator(url.begin(), url.end(), pair_pattern); it != std::sregex_iterator(); ++it) {
      expected.query[(*it)[1]] = (*it)[2];
    }
    const ParsedUrl parsed = ParseUrlQuery(url);
    ASSERT_EQ(parsed.base, expected.base) << testing::PrintToString(url);
    ASSERT_EQ(parsed.query, expected.query) << testing::PrintToString(url);
  }
}

TEST(UrlQuery, LongPseudoProtocolDoesNotExhaustTheStack) {
  std::string url = "kro://open?rid=5&blob=" + std::string(64 * 1024, 'x');
  const ParsedUrl parsed = ParseUrlQuery(url);
  EXPECT_EQ(parsed.base, "kro://open");
  EXPECT_EQ(parsed.query.at("rid"), "5");
  EXPECT_EQ(parsed.query.at("blob").size(), 64u * 1024);
}
