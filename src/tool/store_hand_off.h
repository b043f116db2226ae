// The hand-over to the store at the end of an install: a pseudo-protocol URI
// delivered to a running store by message, or on the command line of a store
// started for it. Each returns true when the store got the URI.
#pragma once

#include <string>

bool LaunchMarketEx(const std::string& uri, bool silent);
// Each stores the URI it delivered in `uri`, for the report that follows.
bool LaunchMarketWithApp(std::string& uri);
bool LaunchMarketWindowActive(std::string& uri);
