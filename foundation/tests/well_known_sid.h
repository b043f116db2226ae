// A well-known account's SID as bytes, for tests that compare owners and
// access lists.
#pragma once

#include <windows.h>

#include "foundation/token_user.h"

// Empty when the system cannot make it.
inline SidBytes WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  SidBytes sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}
