// Command lines for the product's other programs (component setups, the
// store, a new installer, the resume task): "--name "value" " per option, in
// name order, every value quoted with its backslashes and quotes escaped.
#pragma once

#include <map>
#include <string>
#include <string_view>

using OptionMap = std::map<std::string, std::string>;
using OptionMapW = std::map<std::wstring, std::wstring>;

// Replaces every occurrence of `search` (never empty) from left to right;
// inserted text is not searched again.
std::string ReplaceAll(std::string text, std::string_view search, std::string_view replacement);
std::wstring ReplaceAllW(std::wstring text, std::wstring_view search, std::wstring_view replacement);

// The value with every backslash doubled and every quote escaped, between
// double quotes, followed by one blank.
std::wstring QuoteArgument(std::string_view value);
std::wstring QuoteArgumentW(std::wstring_view value);

// The argument as the system's splitter (CommandLineToArgvW, the C runtime)
// reads it back unchanged: bare when it is not empty and holds no blank, tab
// or quote; else quoted, with backslashes doubled only where they precede a
// quote. No blank follows.
std::wstring QuoteForArgv(std::wstring_view argument);

std::wstring BuildCommandLine(const OptionMap& options);
std::wstring BuildCommandLineW(const OptionMapW& options);
