#include "foundation/command_line.h"

#include "foundation/text_encoding.h"

namespace {

template <typename String, typename View>
String ReplaceAllImpl(String text, View search, View replacement) {
  if (search.empty()) return text;
  size_t position = 0;
  while ((position = text.find(search, position)) != String::npos) {
    text.replace(position, search.size(), replacement);
    position += replacement.size();
  }
  return text;
}

}  // namespace

std::string ReplaceAll(std::string text, std::string_view search, std::string_view replacement) {
  return ReplaceAllImpl(std::move(text), search, replacement);
}

std::wstring ReplaceAllW(std::wstring text, std::wstring_view search, std::wstring_view replacement) {
  return ReplaceAllImpl(std::move(text), search, replacement);
}

std::wstring QuoteArgument(std::string_view value) {
  if (value.empty()) return L"\"\" ";
  std::string escaped = ReplaceAll(std::string(value), "\\", "\\\\");
  escaped = ReplaceAll(std::move(escaped), "\"", "\\\"");
  return Utf8ToWide("\"" + escaped + "\" ");
}

std::wstring QuoteArgumentW(std::wstring_view value) {
  if (value.empty()) return L"\"\" ";
  std::wstring escaped = ReplaceAllW(std::wstring(value), L"\\", L"\\\\");
  escaped = ReplaceAllW(std::move(escaped), L"\"", L"\\\"");
  return L"\"" + escaped + L"\" ";
}

std::wstring QuoteForArgv(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // Backslashes before the closing quote are doubled too.
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring BuildCommandLine(const OptionMap& options) {
  std::wstring command_line;
  for (const auto& [name, value] : options) {
    command_line += Utf8ToWide("--" + name + " ");
    command_line += QuoteArgument(value);
  }
  return command_line;
}

std::wstring BuildCommandLineW(const OptionMapW& options) {
  std::wstring command_line;
  for (const auto& [name, value] : options) {
    command_line += L"--" + name + L" ";
    command_line += QuoteArgumentW(value);
  }
  return command_line;
}
