// A named point in time kept by the product's processes under the user's
// "Duration" key, so durations can be measured across processes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class DurationMark {
 public:
  explicit DurationMark(std::wstring_view name);

  // The stored REG_QWORD, 0 when absent or when the name is empty.
  int64_t GetTime() const;

 private:
  std::wstring name_;
  std::wstring key_;  // empty when the name is empty
};
