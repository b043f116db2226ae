// The waiting limits that every HTTP request of the process gets when its
// caller gives none of its own: both clients take them from here, so no
// request can wait without end. They start as the constants of
// http_constants.h; a test run of the installer may shorten them.
#pragma once

struct HttpWaitLimits {
  int connect_ms = 0;  // name resolution, connection and TLS set-up
  int stall_ms = 0;    // once connected, without a byte sent or received
};

HttpWaitLimits DefaultHttpWaitLimits();

// Replaces the process's defaults; a value of 0 or below keeps the current one.
void SetDefaultHttpWaitLimits(const HttpWaitLimits& limits);
