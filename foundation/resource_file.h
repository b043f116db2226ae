// Writes one of a module's own resources, or bytes unpacked from one (the
// archive plug-in that the install stage needs on disk), to a file.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string_view>

// Creates the target's missing parent folders and writes the resource's bytes
// to it. Returns 0 when the file was written, else a Win32 error code: a
// missing, empty or unloadable resource and an empty target or type are
// failures, never reported as written.
DWORD ExtractResourceToFile(HMODULE module, WORD resource_id, std::wstring_view target_path,
                            std::wstring_view resource_type);

// Creates the target's missing parent folders and writes the bytes to it,
// replacing what was there. Returns 0 when the file was written, else a
// Win32 error code; no bytes or an empty target are failures.
DWORD WriteBytesToFile(std::span<const std::byte> bytes, std::wstring_view target_path);
