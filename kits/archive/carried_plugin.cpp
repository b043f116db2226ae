/*
 * Turns the executable's packed plug-in resource back into the plug-in's bytes.
 * UnpackResourceBytes reads the little-endian size prefix, rejects zero or oversized values, and
 * inflates the stream into exactly that many bytes. CarriedPlugin calls it once, on first use,
 * keeps the result for the process's life, and logs how long unpacking took.
 */
#include "kits/archive/carried_plugin.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <limits>

#include "foundation/logger.h"
#include "kits/archive/plugin.h"
#include "resources/resource_ids.h"

namespace archive {
namespace {

constexpr size_t kSizeBytes = 4;
// Far above the plug-in's size: a damaged size field cannot ask for more.
constexpr uint32_t kLargestUnpacked = 64u << 20;

}  // namespace

std::optional<std::vector<std::byte>> UnpackResourceBytes(std::span<const std::byte> packed) {
  // At least one byte must follow the size, and the rest must fit in avail_in's uInt.
  if (packed.size() <= kSizeBytes || packed.size() - kSizeBytes > std::numeric_limits<uInt>::max()) {
    return std::nullopt;
  }
  uint32_t size = 0;
  // Little-endian: the bytes 00 10 00 00 give 0x1000, which is 4096.
  for (size_t i = 0; i < kSizeBytes; ++i) size |= std::to_integer<uint32_t>(packed[i]) << (8 * i);
  if (size == 0 || size > kLargestUnpacked) return std::nullopt;
  std::vector<std::byte> unpacked(size);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(packed.data() + kSizeBytes));
  stream.avail_in = static_cast<uInt>(packed.size() - kSizeBytes);
  stream.next_out = reinterpret_cast<Bytef*>(unpacked.data());
  stream.avail_out = size;
  const int result = inflate(&stream, Z_FINISH);
  // Success needs three things: the stream ended, it filled the buffer exactly, and no input is
  // left. A short stream, a longer one, or trailing bytes all fail.
  const bool whole = result == Z_STREAM_END && stream.avail_out == 0 && stream.avail_in == 0;
  // inflateEnd runs before the result is checked, so zlib's state is freed on both outcomes.
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return unpacked;
}

std::span<const std::byte> CarriedPlugin() {
  // A function-local static: built once, thread-safe, kept to the end.
  static const std::vector<std::byte> plugin = [] {
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::vector<std::byte>> unpacked =
        UnpackResourceBytes(FindModuleResource(GetModuleHandleW(nullptr), IDR_ARCHIVE_PLUGIN, L"CUSTOM"));
    if (!unpacked) {
      Log("the carried archive plug-in cannot be unpacked");
      // The empty vector is kept as well, so later calls return an empty span without trying to
      // unpack again.
      return std::vector<std::byte>();
    }
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    Log("archive plug-in unpacked: {} bytes in {} us", unpacked->size(), took.count());
    return std::move(*unpacked);
  }();
  return plugin;
}

}  // namespace archive
