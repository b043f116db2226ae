// A small long-option parser for wide command lines: typed options with
// defaults, one parse, and per option whether it was given with a readable
// value. Problems never surface: a bad or unknown option counts as not given.
//
// Accepted spellings: "--name=value" (the value is everything after the first
// "="), and "--name" followed by the value as the next argument, whatever it
// looks like. Arguments not starting with "--" are ignored, as are unknown
// names. When an option is given twice, the later readable value wins.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cmdline {

class parser {
 public:
  using value = std::variant<int32_t, uint64_t, std::wstring>;

  void add_int(std::wstring name, int32_t default_value);
  void add_uint64(std::wstring name, uint64_t default_value);
  void add_text(std::wstring name, std::wstring default_value);

  // Parses the arguments after the program name (argv[0] is skipped).
  void parse(const std::vector<std::wstring>& argv);

  // Whether the option was given with a value that could be read.
  bool exist(std::wstring_view name) const;

  // The given value, or the default when the option was not given. Asking
  // for another type than the one registered gives the type's zero value.
  int32_t get_int(std::wstring_view name) const;
  uint64_t get_uint64(std::wstring_view name) const;
  std::wstring get_text(std::wstring_view name) const;

 private:
  struct option {
    value default_value;
    std::optional<value> given;
  };

  const value* find_value(std::wstring_view name) const;
  void assign(option& target, std::wstring_view text);

  std::map<std::wstring, option, std::less<>> options_;
};

// Strict integer reading: an optional sign and decimal digits only, in range.
std::optional<int32_t> read_int32(std::wstring_view text);
std::optional<uint64_t> read_uint64(std::wstring_view text);

}  // namespace cmdline
