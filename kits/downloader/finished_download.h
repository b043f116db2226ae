// A finished download handed to its caller with the digest computed while it
// arrived: the handle has been open since the first byte was written (so no
// other process could write the file meanwhile) and still refers to it after
// its move into place. It reads, and keeps others from writing, renaming or
// deleting the file until it is closed.
#pragma once

#include <filesystem>
#include <string>

#include "foundation/scoped_handle.h"

namespace downloader {

struct FinishedDownload {
  ScopedFileHandle file;
  std::string md5;  // upper-case hexadecimal
  std::filesystem::path target;  // where the file was moved
};

}  // namespace downloader
