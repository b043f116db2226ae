// gzip compression of encoded requests and inflation of reply bodies (zlib,
// gzip wrapper, 16 KiB output chunks).
#pragma once

#include <cstddef>

#include "report/wire/wire_bytes.h"

namespace Trovel {

// Inflated replies larger than this are refused: a small hostile body must
// not inflate into a large allocation.
inline constexpr size_t kMaxInflatedBytes = 4 * 1024 * 1024;

// 1 when `output` holds the whole gzip stream of the input, -1 otherwise.
int GzipCompress(const void* input, size_t length, WireBytes& output);

// 0 when `output` holds the inflated bytes, -1 otherwise. Bytes after the
// end of the gzip stream (padding) are ignored.
int GzipDecompress(const void* input, size_t length, WireBytes& output);

}  // namespace Trovel
