// JSON from outside the process (messages of other processes, server answers,
// files and registry values other programs can write) parsed with a bound on
// its nesting. The parser itself keeps its own stack, but copying, comparing
// and serialising a value recurse once per level: a value nested a few
// hundred thousand levels deep parses fine and overflows the stack of the
// first thread that copies it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// Far deeper than anything the product exchanges, far shallower than what
// a thread's stack can recurse through.
inline constexpr std::size_t kMaxJsonDepth = 128;

enum class JsonTextError {
  kNone,
  kNotJson,
  kTooDeep,  // arrays and objects nested deeper than allowed
};

// Whether no array or object in `text` lies more than `max_depth` levels deep
// (the outermost array or object is level 1). Looks only at brackets outside
// strings; text that is not JSON may pass, and the parser then refuses it.
bool JsonNestingWithin(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// The JSON value of `text`; nothing when it is not JSON or nested too deep
// (`error`, when given, says which). Never throws a parse error.
std::optional<nlohmann::json> ParseBoundedJson(std::string_view text, JsonTextError* error = nullptr,
                                               std::size_t max_depth = kMaxJsonDepth);

// For callers that handle the JSON library's exceptions: parses like
// nlohmann::json::parse and throws what it throws; text nested too deep
// throws nlohmann::json::parse_error before any value is built.
nlohmann::json ParseBoundedJsonOrThrow(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Runs between the nesting check and the parse of the two functions above,
// for tests that change the text's memory in between (as another process
// could when the text lay in shared memory); an empty function removes it.
void SetNestingCheckedHookForTesting(std::function<void()> hook);
