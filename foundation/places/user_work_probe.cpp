/*
 * Holds one test probe behind a mutex in a leaked static, so it outlives static destruction.
 * ProbeUserWork copies the probe under the lock and calls the copy after unlocking, so a probe may
 * set or clear the probe itself without deadlock.
 */
#include "foundation/places/user_work_probe.h"

#include <mutex>
#include <utility>

namespace {

struct ProbeSource {
  std::mutex mutex;
  UserWorkProbe probe;
};

ProbeSource& Source() {
  static ProbeSource* source = new ProbeSource;
  return *source;
}

}  // namespace

void SetUserWorkProbeForTesting(UserWorkProbe probe) {
  ProbeSource& source = Source();
  std::lock_guard lock(source.mutex);
  source.probe = std::move(probe);
}

void ProbeUserWork(std::string_view place) {
  ProbeSource& source = Source();
  UserWorkProbe probe;
  {
    std::lock_guard lock(source.mutex);
    if (!source.probe) return;
    probe = source.probe;
  }
  probe(place);
}
