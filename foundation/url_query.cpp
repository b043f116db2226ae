#include "foundation/url_query.h"

namespace {

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }
bool IsPairSeparator(char c) { return c == '?' || c == '&'; }

// The base is the text before the last "?" of the first line that has a "?"
// after its first character; it never spans a line break.
std::string FindBase(std::string_view url) {
  size_t line_start = 0;
  while (line_start <= url.size()) {
    size_t line_end = line_start;
    while (line_end < url.size() && !IsLineBreak(url[line_end])) ++line_end;
    const std::string_view line = url.substr(line_start, line_end - line_start);
    const size_t last_mark = line.rfind('?');
    if (last_mark != std::string_view::npos && last_mark > 0) return std::string(line.substr(0, last_mark));
    line_start = line_end + 1;
  }
  return {};
}

}  // namespace

// Each maximal run of characters other than "?" and "&" that holds an "="
// after its first character is one pair, split at its last "=". Written by
// hand: a backtracking regex recurses per character and a long URI would
// exhaust the stack.
ParsedUrl ParseUrlQuery(std::string_view url) {
  ParsedUrl parsed;
  parsed.base = FindBase(url);
  size_t run_start = 0;
  while (run_start < url.size()) {
    size_t run_end = run_start;
    while (run_end < url.size() && !IsPairSeparator(url[run_end])) ++run_end;
    const std::string_view run = url.substr(run_start, run_end - run_start);
    const size_t last_equals = run.rfind('=');
    if (last_equals != std::string_view::npos && last_equals > 0) {
      parsed.query[std::string(run.substr(0, last_equals))] = std::string(run.substr(last_equals + 1));
    }
    run_start = run_end + 1;
  }
  return parsed;
}
