/*
 * Reads and writes whole files through a handle the caller already holds, in chunks of at most 1
 * MiB (kChunk). WriteFolderFile first makes the file with ReplaceFolderEntry, then writes it with
 * WriteWholeFile and flushes it.
 */
#include "foundation/places/whole_file_io.h"

#include <algorithm>

#include "foundation/scoped_handle.h"

namespace {

constexpr DWORD kChunk = 1 << 20;

}  // namespace

std::optional<std::string> ReadWholeFile(HANDLE file, size_t limit) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || static_cast<ULONGLONG>(size.QuadPart) > limit) {
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at{};
    // Each read names its own offset in OVERLAPPED, so it reads at `done` whatever the handle's
    // file pointer is; the 64-bit offset is split into two 32-bit halves.
    at.Offset = static_cast<DWORD>(done);
    at.OffsetHigh = static_cast<DWORD>(static_cast<ULONGLONG>(done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data() + done, want, &read, &at)) return std::nullopt;
    // A zero-byte read before the recorded size means the file ended early; the resize below trims
    // the string to what was actually read.
    if (read == 0) break;  // shortened meanwhile
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

bool WriteWholeFile(HANDLE file, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(kChunk, bytes.size() - done));
    DWORD written = 0;
    // A write that reports zero bytes is treated as failure, because otherwise the loop would
    // never advance.
    if (!WriteFile(file, bytes.data() + done, want, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

DWORD WriteFolderFile(const FolderView& folder, std::wstring_view name, std::string_view bytes) {
  ScopedFileHandle file;
  if (const DWORD error = ReplaceFolderEntry(folder, name, GENERIC_WRITE, 0, file)) return error;
  if (!WriteWholeFile(file.get(), bytes) || !FlushFileBuffers(file.get())) {
    const DWORD error = GetLastError();
    // A failure that left no error code still returns ERROR_WRITE_FAULT, so callers never read 0
    // as success after a failed write.
    return error == ERROR_SUCCESS ? ERROR_WRITE_FAULT : error;
  }
  return ERROR_SUCCESS;
}
