// The set-up of reporting at start-up: the reporter's worker (and, once the
// event-reporting library is linked in, its configuration and the common
// report parameters).
#pragma once

namespace param {

void InitReport();

}  // namespace param
