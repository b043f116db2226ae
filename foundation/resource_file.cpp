/*
 * Copies a module resource or a byte span into a file and answers a Win32 error code.
 * ExtractResourceToFile finds, sizes, loads and locks the resource, then hands its bytes to
 * WriteBytesToFile. That function creates missing parent folders and overwrites the target in one
 * WriteFile call.
 */
#include "foundation/resource_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/scoped_handle.h"

namespace {

// A failing call may leave the last error at 0. The fallback keeps such a failure from reading as
// ERROR_SUCCESS.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

}  // namespace

DWORD ExtractResourceToFile(HMODULE module, WORD resource_id, std::wstring_view target_path,
                            std::wstring_view resource_type) {
  if (target_path.empty() || resource_type.empty()) return ERROR_INVALID_PARAMETER;
  const std::wstring type(resource_type);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resource_id), type.c_str());
  if (!resource) return LastErrorOr(ERROR_RESOURCE_NAME_NOT_FOUND);
  const DWORD size = SizeofResource(module, resource);
  if (size == 0) return LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
  // Resources of a loaded module need no freeing; they live as long as it.
  const void* bytes = LockResource(loaded);
  if (!bytes) return LastErrorOr(ERROR_RESOURCE_DATA_NOT_FOUND);
  return WriteBytesToFile(std::span(static_cast<const std::byte*>(bytes), size), target_path);
}

DWORD WriteBytesToFile(std::span<const std::byte> bytes, std::wstring_view target_path) {
  // The size limit keeps the later cast to DWORD from cutting a larger span short.
  if (target_path.empty() || bytes.empty() || bytes.size() > MAXDWORD) return ERROR_INVALID_PARAMETER;
  const std::filesystem::path target(target_path);
  std::error_code error;
  if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), error)) {
    // Errors from creating the folders are not checked here; a folder that is still missing shows
    // up as CreateFileW's failure.
    std::filesystem::create_directories(target.parent_path(), error);
  }
  ScopedFileHandle file(CreateFileW(target.c_str(), GENERIC_ALL, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return LastErrorOr(ERROR_OPEN_FAILED);
  const DWORD size = static_cast<DWORD>(bytes.size());
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), size, &written, nullptr)) return LastErrorOr(ERROR_WRITE_FAULT);
  // A short write is reported as ERROR_WRITE_FAULT even though WriteFile itself succeeded.
  return written == size ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}
