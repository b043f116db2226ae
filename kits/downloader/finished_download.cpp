#include "kits/downloader/finished_download.h"

#include <windows.h>

#include "kits/downloader/download_constants.h"
#include "kits/downloader/partial_file.h"

namespace downloader {
namespace {

std::wstring IndexPath(const std::filesystem::path& target) {
  return target.native() + std::wstring(kPartialSuffix) + std::wstring(kIndexSuffix);
}

}  // namespace

bool PlaceFinishedDownload(const FinishedDownload& finished) {
  if (!finished.file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!RenameOpenFile(finished.file.get(), finished.target)) return false;
  DeleteFileW(IndexPath(finished.target).c_str());
  return true;
}

void DiscardFinishedDownload(FinishedDownload& finished) {
  if (finished.file) DeleteOpenFile(finished.file.get());
  finished.file.reset();
  DeleteFileW(IndexPath(finished.target).c_str());
}

}  // namespace downloader
