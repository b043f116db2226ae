// The types in which events travel through the reporting library and its
// interface: the parameter map of an event, the getters that add a value to
// every event, and the priority a host gives an event.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Trovel {

// Keys and values are UTF-8; the map orders its keys byte-wise.
using ParamMap = std::map<std::string, std::string>;

// Kept with the event and in the event store; stored events with the higher
// priority are loaded first.
enum RequestPriority : int32_t {
  kPriorityNormal = 0,
  kPriorityHigh = 1,
};

}  // namespace Trovel

namespace param {

// Called on the reporting thread for every event; must be callable from any
// thread.
using ParamGetter = std::function<std::string()>;
using ParamGetterMap = std::map<std::string, ParamGetter>;

}  // namespace param
