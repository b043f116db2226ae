#include "kits/cmdline/cmdline.h"

#include <limits>

namespace cmdline {
namespace {

// Magnitude of a run of decimal digits, or nothing when it is empty, holds
// another character or exceeds `limit`.
std::optional<uint64_t> read_digits(std::wstring_view digits, uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  uint64_t result = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
    if (result > (limit - digit) / 10) return std::nullopt;
    result = result * 10 + digit;
  }
  return result;
}

}  // namespace

std::optional<int32_t> read_int32(std::wstring_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  const uint64_t limit = negative ? uint64_t{1} << 31 : std::numeric_limits<int32_t>::max();
  const auto magnitude = read_digits(text, limit);
  if (!magnitude) return std::nullopt;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(*magnitude)) : static_cast<int32_t>(*magnitude);
}

std::optional<uint64_t> read_uint64(std::wstring_view text) {
  if (!text.empty() && text.front() == L'+') text.remove_prefix(1);
  return read_digits(text, std::numeric_limits<uint64_t>::max());
}

void parser::add_int(std::wstring name, int32_t default_value) {
  options_[std::move(name)] = option{default_value, std::nullopt};
}

void parser::add_uint64(std::wstring name, uint64_t default_value) {
  options_[std::move(name)] = option{default_value, std::nullopt};
}

void parser::add_text(std::wstring name, std::wstring default_value) {
  options_[std::move(name)] = option{std::move(default_value), std::nullopt};
}

void parser::assign(option& target, std::wstring_view text) {
  if (std::holds_alternative<int32_t>(target.default_value)) {
    if (auto number = read_int32(text)) target.given = *number;
  } else if (std::holds_alternative<uint64_t>(target.default_value)) {
    if (auto number = read_uint64(text)) target.given = *number;
  } else {
    target.given = std::wstring(text);
  }
}

void parser::parse(const std::vector<std::wstring>& argv) {
  for (size_t i = 1; i < argv.size(); ++i) {
    std::wstring_view argument = argv[i];
    if (argument.size() < 3 || argument.substr(0, 2) != L"--") continue;
    argument.remove_prefix(2);
    const size_t equals = argument.find(L'=');
    const std::wstring_view name = argument.substr(0, equals);
    const auto found = options_.find(name);
    if (found == options_.end()) continue;
    if (equals != std::wstring_view::npos) {
      assign(found->second, argument.substr(equals + 1));
    } else if (i + 1 < argv.size()) {
      assign(found->second, argv[++i]);
    }
  }
}

bool parser::exist(std::wstring_view name) const {
  const auto found = options_.find(name);
  return found != options_.end() && found->second.given.has_value();
}

const parser::value* parser::find_value(std::wstring_view name) const {
  const auto found = options_.find(name);
  if (found == options_.end()) return nullptr;
  return found->second.given ? &*found->second.given : &found->second.default_value;
}

int32_t parser::get_int(std::wstring_view name) const {
  const value* v = find_value(name);
  const auto* number = v ? std::get_if<int32_t>(v) : nullptr;
  return number ? *number : 0;
}

uint64_t parser::get_uint64(std::wstring_view name) const {
  const value* v = find_value(name);
  const auto* number = v ? std::get_if<uint64_t>(v) : nullptr;
  return number ? *number : 0;
}

std::wstring parser::get_text(std::wstring_view name) const {
  const value* v = find_value(name);
  const auto* text = v ? std::get_if<std::wstring>(v) : nullptr;
  return text ? *text : std::wstring();
}

}  // namespace cmdline
