#include "utils/device_id.h"

#include <atomic>
#include <cstdlib>

#include "utils/device_id_constants.h"
#include "utils/md5.h"
#include "utils/seq_id_generator.h"

namespace ZRMacID {
namespace {

struct SharedDeviceId {
  LONG state;
  uint8_t unused[12];
  DeviceIdBytes id;
};
static_assert(sizeof(SharedDeviceId) == 32);

// Readable, writable and shared by every running process of this image file.
__attribute__((section(".ZRGuid"), shared)) SharedDeviceId g_shared = {kStateNotComputed, {}, {}};

struct TestSources {
  HardwareSource* hardware = nullptr;
  std::filesystem::path profile_root;
};

TestSources& Sources() {
  static TestSources sources;
  return sources;
}

std::atomic_ref<LONG> SharedState() { return std::atomic_ref<LONG>(g_shared.state); }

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

// Waits while another process computes; false when that takes longer than
// the bound (it may have died before finishing).
bool WaitForOtherProcess() {
  const ULONGLONG deadline = GetTickCount64() + kComputeWaitBoundMs;
  while (SharedState().load(std::memory_order_acquire) == kStateComputing) {
    if (GetTickCount64() >= deadline) return false;
    if (!SwitchToThread()) Sleep(1);
  }
  return true;
}

DeviceIdBytes ObtainIdentifier() {
  LONG expected = kStateNotComputed;
  if (SharedState().compare_exchange_strong(expected, kStateComputing)) {
    Generate(g_shared.id);
    const DeviceIdBytes id = g_shared.id;
    SharedState().exchange(kStateComputed);
    return id;
  }
  if (WaitForOtherProcess()) return g_shared.id;
  // Computed here alone; the shared section stays with the process that
  // claimed it.
  DeviceIdBytes id{};
  Generate(id);
  return id;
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

LONG SharedDeviceIdStateForTesting() { return SharedState().load(std::memory_order_acquire); }

}  // namespace ZRMacID
