// The full parameter map of an event, in layers where each later one
// replaces keys of the earlier: the caller's parameters (checked for
// UTF-8), the common parameters (checked when they were set), the library's
// own keys, then the values of the parameter getters.
#pragma once

#include <cstdint>
#include <string>

#include "report/trovel_types.h"

namespace Trovel {

inline constexpr char kLogVersion[] = "1.1.2.3";
inline constexpr char kPlatform[] = "win";

// Sets each of `source`'s keys in `target`, the value passed through
// CheckUtf8 first when `check` is set.
void MergeParams(ParamMap& target, const ParamMap& source, bool check);

// The whole map; `device_id` is the machine's device identifier.
ParamMap BuildEventParams(const std::string& event_code, const ParamMap& params, int64_t event_time_ms,
                          const ParamMap& common_params, const param::ParamGetterMap& getters,
                          const std::string& device_id);

// The library's own keys of an event at `event_time_ms`; takes the next
// sequence number and the next log id.
void AddLibraryParams(ParamMap& params, const std::string& event_code, int64_t event_time_ms,
                      const std::string& device_id);

// A new GUID as 36 upper-case hexadecimal characters in 8-4-4-4-12 groups;
// empty when none can be made.
std::string NewLogId();

}  // namespace Trovel
