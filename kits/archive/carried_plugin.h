// The 7-Zip plug-in the program carries. The build stores it deflated (a
// quarter of the installer's size otherwise): resource IDR_ARCHIVE_PLUGIN of
// type CUSTOM holds its size, four bytes little-endian, then a zlib stream.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace archive {

// The plug-in's bytes from the executable's resource, unpacked on the first
// call and kept for the process's life; empty when the resource is missing
// or damaged. Safe from any thread.
std::span<const std::byte> CarriedPlugin();

// Unpacks bytes in that form; nothing when the stream is damaged, ends early,
// is followed by more bytes, or unpacks to another size than it names.
std::optional<std::vector<std::byte>> UnpackResourceBytes(std::span<const std::byte> packed);

}  // namespace archive
