/*
 * Places a finished download under its target name, or deletes it, each through its open handle
 * relative to the folder; both remove the resume index, named as the target name plus the partial
 * and index suffixes.
 */
#include "kits/downloader/finished_download.h"

#include <windows.h>

#include "kits/downloader/download_constants.h"
#include "kits/downloader/partial_file.h"

namespace downloader {
namespace {

std::wstring IndexName(const FinishedDownload& finished) {
  return finished.name + std::wstring(kPartialSuffix) + std::wstring(kIndexSuffix);
}

}  // namespace

bool PlaceFinishedDownload(const FinishedDownload& finished) {
  if (!finished.file) {
    // Callers read the reason from GetLastError, so a missing handle sets one too.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (const DWORD error = RenameFolderEntry(finished.folder, finished.file.get(), finished.name, true)) {
    SetLastError(error);
    return false;
  }
  RemoveFolderEntry(finished.folder, IndexName(finished));
  return true;
}

void DiscardFinishedDownload(FinishedDownload& finished) {
  if (finished.file) DeleteOpenFile(finished.file.get());
  finished.file.reset();
  RemoveFolderEntry(finished.folder, IndexName(finished));
}

}  // namespace downloader
