// The outcome of an archive operation and the progress callback that the
// extraction and creation of archives report through. Nothing in the archive
// layer throws; every failure comes back as an ArchiveResult.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace archive {

// code is S_OK on success; otherwise an HRESULT, Win32 errors wrapped with
// HRESULT_FROM_WIN32:
//   ERROR_BAD_FORMAT      not a 7z archive, or its headers are truncated
//   ERROR_FILE_CORRUPT    data or checksum errors while unpacking
//   ERROR_INVALID_NAME    an entry name that is absolute, has a drive or climbs
//   TRUST_E_BAD_DIGEST    (an HRESULT itself) the plug-in file differs from
//                         the bytes it was to be compared with
//   E_ABORT               cancelled through the progress callback
// and the system's own codes for files that cannot be read or written.
// message says what failed, in UTF-8, for the log.
struct ArchiveResult {
  HRESULT code = S_OK;
  std::string message;

  bool ok() const { return code == S_OK; }
};

// Bytes done and bytes in all (uncompressed). Called one call at a time, but
// possibly on the plug-in's worker threads; returning false cancels the
// operation, which then fails with E_ABORT.
using ProgressCallback = std::function<bool(uint64_t completed, uint64_t total)>;

}  // namespace archive
