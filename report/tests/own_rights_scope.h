// The library's test programs work on the user's places with their own
// rights, as a host that runs as its user would: a scope that enters
// nothing. Without one the library makes nothing there.
#pragma once

#include <memory>

#include "report/utils/user_files_scope.h"

namespace Trovel {

inline UserFilesScope OwnRightsScope() {
  return [] { return std::shared_ptr<void>(); };
}

}  // namespace Trovel
