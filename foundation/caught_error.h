// The message of the exception being handled, for the log line of a
// catch-all: called inside a catch block, it gives what() of a standard
// exception and "unknown error" for anything else.
#pragma once

#include <exception>
#include <string>

inline std::string CaughtErrorText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}
