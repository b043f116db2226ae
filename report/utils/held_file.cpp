#include "report/utils/held_file.h"

#include "report/utils/held_folder_chain.h"

namespace Trovel {

DWORD HoldFileIn(const std::wstring& folder_path, const std::wstring& name, FileHandle& file, std::wstring& path) {
  file.reset();
  path.clear();
  const std::wstring final_path = (folder_path.ends_with(L'\\') ? folder_path : folder_path + L'\\') + name;
  // Attributes alone: the hold takes no part in the sharing of the data, so
  // whoever reads and writes the file opens it as before.
  FileHandle held(CreateFileW(final_path.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) return GetLastError();
  if (!IsPlainFileAt(held.get(), final_path)) return kErrorLinkInFolderPath;
  file = std::move(held);
  path = DriveLetterForm(final_path);
  return ERROR_SUCCESS;
}

}  // namespace Trovel
