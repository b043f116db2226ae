#include "src/config/data_folder.h"

#include "foundation/places/drive_root_folder.h"
#include "foundation/logger.h"
#include "foundation/text_encoding.h"

DWORD HoldDataFolder(std::wstring_view data_folder, FolderCreation creation, HeldFolder& held) {
  const DWORD error = HoldFromDriveRoot(data_folder, creation, held);
  if (error != ERROR_SUCCESS) {
    Log("data folder not held, folder: {}, native code: {}", WideToUtf8(std::wstring(data_folder)), error);
  }
  return error;
}
