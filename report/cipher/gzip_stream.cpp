#include "report/cipher/gzip_stream.h"

#include <zlib.h>

#include <limits>

namespace Trovel {
namespace {

constexpr size_t kChunkSize = 16384;
constexpr int kGzipWindowBits = 31;  // a 32 KiB window with the gzip wrapper
constexpr int kMemoryLevel = 8;

}  // namespace

int GzipCompress(const void* input, size_t length, WireBytes& output) {
  if ((!input && length > 0) || length > std::numeric_limits<uInt>::max()) return -1;
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return -1;
  }
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(length);
  Bytef chunk[kChunkSize];
  int result = Z_OK;
  bool appended = true;
  do {
    stream.next_out = chunk;
    stream.avail_out = kChunkSize;
    result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_ERROR) break;
    appended = output.Append(chunk, kChunkSize - stream.avail_out);
  } while (appended && stream.avail_out == 0);
  const bool ended = deflateEnd(&stream) == Z_OK;
  return result == Z_STREAM_END && appended && ended ? 1 : -1;
}

int GzipDecompress(const void* input, size_t length, WireBytes& output) {
  if ((!input && length > 0) || length > std::numeric_limits<uInt>::max()) return -1;
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindowBits) != Z_OK) return -1;
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
  stream.avail_in = static_cast<uInt>(length);
  Bytef chunk[kChunkSize];
  bool failed = false;
  for (;;) {
    stream.next_out = chunk;
    stream.avail_out = kChunkSize;
    const int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_STREAM_ERROR) {
      failed = true;
      break;
    }
    const size_t produced = kChunkSize - stream.avail_out;
    if (output.size() + produced > kMaxInflatedBytes || !output.Append(chunk, produced)) {
      failed = true;
      break;
    }
    if (result == Z_STREAM_END || stream.avail_out != 0) break;
  }
  if (inflateEnd(&stream) != Z_OK) failed = true;
  return failed ? -1 : 0;
}

}  // namespace Trovel
