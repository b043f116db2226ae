#include "report/utils/user_files_scope.h"

#include <mutex>
#include <utility>

namespace Trovel {
namespace {

// The device identifier may be asked for on any thread while the set-up
// runs: the scope is copied under a lock, and called outside it.
struct ScopeSource {
  std::mutex mutex;
  UserFilesScope scope;
};

// Never destroyed: threads still running at exit may work on the files.
ScopeSource& Source() {
  static auto* source = new ScopeSource;
  return *source;
}

}  // namespace

void SetUserFilesScope(UserFilesScope scope) {
  ScopeSource& source = Source();
  std::lock_guard lock(source.mutex);
  source.scope = std::move(scope);
}

UserFilesAccess EnterUserFilesScope() {
  UserFilesScope scope;
  {
    ScopeSource& source = Source();
    std::lock_guard lock(source.mutex);
    scope = source.scope;
  }
  if (!scope) return {};
  return UserFilesAccess(scope());
}

}  // namespace Trovel
