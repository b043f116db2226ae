// Gives the process's HTTP requests other default waiting limits for a
// test's length.
#pragma once

#include "foundation/http/http_limits.h"

class DefaultWaitLimitsScope {
 public:
  explicit DefaultWaitLimitsScope(const HttpWaitLimits& limits) : kept_(DefaultHttpWaitLimits()) {
    SetDefaultHttpWaitLimits(limits);
  }
  ~DefaultWaitLimitsScope() { SetDefaultHttpWaitLimits(kept_); }
  DefaultWaitLimitsScope(const DefaultWaitLimitsScope&) = delete;
  DefaultWaitLimitsScope& operator=(const DefaultWaitLimitsScope&) = delete;

 private:
  HttpWaitLimits kept_;
};
