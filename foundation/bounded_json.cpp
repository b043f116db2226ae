#include "foundation/bounded_json.h"

#include <atomic>
#include <mutex>
#include <string>

namespace {

struct NestingCheckedHook {
  std::atomic<bool> set{false};
  std::mutex mutex;
  std::function<void()> hook;
};

NestingCheckedHook& Hook() {
  static auto* const hook = new NestingCheckedHook;
  return *hook;
}

void RunNestingCheckedHook() {
  NestingCheckedHook& holder = Hook();
  if (!holder.set.load(std::memory_order_acquire)) return;
  std::function<void()> hook;
  {
    std::lock_guard lock(holder.mutex);
    hook = holder.hook;
  }
  if (hook) hook();
}

}  // namespace

bool JsonNestingWithin(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

std::optional<nlohmann::json> ParseBoundedJson(std::string_view text, JsonTextError* error, std::size_t max_depth) {
  auto fail = [&](JsonTextError why) -> std::optional<nlohmann::json> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!JsonNestingWithin(text, max_depth)) return fail(JsonTextError::kTooDeep);
  RunNestingCheckedHook();
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return fail(JsonTextError::kNotJson);
  if (error) *error = JsonTextError::kNone;
  return value;
}

nlohmann::json ParseBoundedJsonOrThrow(std::string_view text, std::size_t max_depth) {
  if (!JsonNestingWithin(text, max_depth)) {
    throw nlohmann::json::parse_error::create(
        100, 0, "JSON text nested deeper than " + std::to_string(max_depth) + " levels", nullptr);
  }
  RunNestingCheckedHook();
  return nlohmann::json::parse(text);
}

void SetNestingCheckedHookForTesting(std::function<void()> hook) {
  NestingCheckedHook& holder = Hook();
  std::lock_guard lock(holder.mutex);
  holder.set.store(static_cast<bool>(hook), std::memory_order_release);
  holder.hook = std::move(hook);
}
