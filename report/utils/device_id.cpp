#include "report/utils/device_id.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "report/utils/device_id_constants.h"
#include "report/utils/md5.h"
#include "report/utils/seq_id_generator.h"
#include "report/utils/win_handle.h"

namespace ZRMacID {
namespace {

// The state and the id of the process that computes share one word, so that
// claiming the computation and naming the claimant are one step.
struct alignas(8) SharedDeviceId {
  uint64_t claim;          // low 32 bits: the state; high 32 bits: the computing process's id
  uint64_t owner_created;  // that process's creation time (0 until it wrote it)
  DeviceIdBytes id;
};
static_assert(sizeof(SharedDeviceId) == 32);
static_assert(offsetof(SharedDeviceId, id) == 16);

// Readable, writable and shared by every running process of this image file.
__attribute__((section(".ZRGuid"), shared)) SharedDeviceId g_shared = {kStateNotComputed, 0, {}};

struct TestSources {
  HardwareSource* hardware = nullptr;
  std::filesystem::path profile_root;
};

TestSources& Sources() {
  static TestSources sources;
  return sources;
}

std::atomic_ref<uint64_t> Claim() { return std::atomic_ref<uint64_t>(g_shared.claim); }
std::atomic_ref<uint64_t> OwnerCreated() { return std::atomic_ref<uint64_t>(g_shared.owner_created); }

LONG StateOf(uint64_t claim) { return static_cast<LONG>(static_cast<uint32_t>(claim)); }
DWORD OwnerOf(uint64_t claim) { return static_cast<DWORD>(claim >> 32); }
uint64_t ComputingBy(DWORD process_id) { return uint64_t{process_id} << 32 | static_cast<uint32_t>(kStateComputing); }

uint64_t CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return uint64_t{created.dwHighDateTime} << 32 | created.dwLowDateTime;
}

// Whether the process that claimed the computation has ended: no process has
// its id any more, it has exited, or the id now belongs to a younger process.
// A process that cannot be looked at counts as alive.
bool OwnerIsGone(DWORD owner, uint64_t owner_created) {
  Trovel::KernelHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
  if (!process.valid()) return GetLastError() == ERROR_INVALID_PARAMETER;
  if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return true;
  const uint64_t created = CreationTime(process.get());
  return owner_created != 0 && created != 0 && created != owner_created;
}

// The generator's result is not examined: whatever it left in `id` is used.
void Generate(DeviceIdBytes& id) {
  HardwareSource& hardware = Sources().hardware ? *Sources().hardware : SystemHardware();
  try {
    CSeqIDGenerator generator(hardware, Sources().profile_root);
    generator.GenerateSeqID(id);
  } catch (...) {
    // Out of memory while probing: keep what was made so far.
  }
}

// Replaces the claim `seen` by this process's; on success, records this
// process's creation time beside it.
bool TryClaim(uint64_t seen) {
  if (!Claim().compare_exchange_strong(seen, ComputingBy(GetCurrentProcessId()), std::memory_order_acq_rel)) {
    return false;
  }
  OwnerCreated().store(CreationTime(GetCurrentProcess()), std::memory_order_release);
  return true;
}

// Computes into the shared section and tells every process it is there.
DeviceIdBytes ComputeAndPublish() {
  g_shared.id = {};
  Generate(g_shared.id);
  const DeviceIdBytes id = g_shared.id;
  Claim().exchange(kStateComputed, std::memory_order_acq_rel);
  return id;
}

DeviceIdBytes ObtainIdentifier() {
  const ULONGLONG deadline = GetTickCount64() + kComputeWaitBoundMs;
  ULONGLONG next_owner_check = 0;
  for (;;) {
    const uint64_t seen = Claim().load(std::memory_order_acquire);
    const LONG state = StateOf(seen);
    if (state == kStateNotComputed) {
      if (TryClaim(seen)) return ComputeAndPublish();
      continue;
    }
    if (state != kStateComputing) return g_shared.id;
    const ULONGLONG now = GetTickCount64();
    // A process that died while computing is replaced: this one computes and
    // publishes, so later processes do not wait for the dead one again.
    if (now >= next_owner_check) {
      next_owner_check = now + kOwnerCheckIntervalMs;
      if (OwnerIsGone(OwnerOf(seen), OwnerCreated().load(std::memory_order_acquire)) && TryClaim(seen)) {
        return ComputeAndPublish();
      }
    }
    if (now >= deadline) {
      // The claimant lives but does not finish: computed here alone, the
      // shared section stays with it.
      DeviceIdBytes id{};
      Generate(id);
      return id;
    }
    if (!SwitchToThread()) Sleep(1);
  }
}

}  // namespace

void InitDeviceIdOnce(std::string& text) {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  BOOL pending = FALSE;
  if (!InitOnceBeginInitialize(&once, 0, &pending, nullptr)) std::abort();
  if (!pending) return;
  try {
    if (text.empty()) text = HexLower(ObtainIdentifier());
  } catch (...) {
    // Out of memory for 32 characters: the text stays empty.
  }
  if (!InitOnceComplete(&once, 0, nullptr)) std::abort();
}

void SetDeviceIdSourcesForTesting(HardwareSource* hardware, const std::filesystem::path& profile_root) {
  Sources().hardware = hardware;
  Sources().profile_root = profile_root;
}

LONG SharedDeviceIdStateForTesting() { return StateOf(Claim().load(std::memory_order_acquire)); }

}  // namespace ZRMacID
