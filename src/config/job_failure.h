// What made a step of an install job fail: its result code (InstErrorCode),
// the detail codes it knows, by position, and the texts that name what
// failed. Steps hand it to their job, which records it in the run's result
// in one place (InstallImpl::RecordFailure); a part left empty keeps what the
// result holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct JobFailure {
  int32_t code = 0;
  std::array<std::optional<int32_t>, 4> details{};
  std::optional<std::string> message;
  std::optional<std::string> message_1;
};
