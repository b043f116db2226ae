/*
 * HoldProgramInFolder opens a named file in a held folder for reading, shared for reading only,
 * without following a link. It keeps the file only when it is one plain file whose final path
 * equals the folder's path plus the name. StartHeldProgram then creates a process from that file
 * suspended and resumes it only once its image names the held file. Otherwise it terminates the
 * process.
 */
#include "foundation/places/program_in_held_folder.h"

#include "foundation/places/file_identity.h"
#include "foundation/places/plain_file_name.h"
#include "foundation/places/usual_path_form.h"

namespace {

constexpr DWORD kImagePathCapacity = 32768;
// How long a refused process, never let go, is given to end.
constexpr DWORD kEndWaitMs = 10000;

// A plain file with one name, not a link.
bool IsPlainSingleFile(HANDLE file, const std::wstring& path) {
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // The handle is opened on a link itself, so the tag check refuses links, and NumberOfLinks of
  // one refuses a second name of a file elsewhere.
  return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
         GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) && !standard.Directory &&
         standard.NumberOfLinks == 1 && !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         !(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether the suspended process runs the held file.
bool RunsProgram(HANDLE process, const HeldProgram& program) {
  std::wstring image(kImagePathCapacity, L'\0');
  DWORD size = kImagePathCapacity;
  if (!QueryFullProcessImageNameW(process, 0, image.data(), &size)) return false;
  // On success the call sets size to the written length without the terminator, so the buffer is
  // cut to it.
  image.resize(size);
  return NamesOpenFile(image, program.file.get());
}

}  // namespace

DWORD HoldProgramInFolder(const HeldFolder& folder, std::wstring_view file_name, HeldProgram& program) {
  // Cleared first, so any failure leaves the caller with nothing held.
  program = {};
  if (!folder || !IsPlainFileName(file_name)) return ERROR_BAD_PATHNAME;
  const std::wstring path = folder.path() + L"\\" + std::wstring(file_name);
  HeldProgram held;
  held.file.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.file) return GetLastError();
  if (!IsPlainSingleFile(held.file.get(), path)) return ERROR_FILE_INVALID;
  held.final_path = FinalPathOf(held.file.get());
  // The final path spells the long names, so a link in the way, or any other spelling of the name,
  // fails the comparison.
  if (!SameFinalPath(held.final_path, path)) return kErrorLinkInFolderPath;
  program = std::move(held);
  return ERROR_SUCCESS;
}

DWORD StartHeldProgram(const HeldProgram& program, std::wstring_view parameters, ScopedKernelHandle& process) {
  process.reset();
  if (!program) return ERROR_INVALID_HANDLE;
  // Programs take their own path from it: the usual form.
  const std::wstring image = UsualPathForm(program.final_path);
  std::wstring command_line = L"\"" + image + L"\" " + std::wstring(parameters);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Suspended so nothing of the image runs before RunsProgram checks it; no handles are inherited.
  if (!CreateProcessW(image.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &started)) {
    return GetLastError();
  }
  ScopedKernelHandle created(started.hProcess);
  const ScopedKernelHandle thread(started.hThread);
  if (!RunsProgram(created.get(), program)) {
    TerminateProcess(created.get(), ERROR_FILE_INVALID);
    WaitForSingleObject(created.get(), kEndWaitMs);
    return ERROR_FILE_INVALID;
  }
  // ResumeThread reports failure as (DWORD)-1; the process is then ended rather than left
  // suspended.
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(created.get(), error);
    return error;
  }
  // The thread handle closes with its scope, and the process goes to the caller only on success.
  process = std::move(created);
  return ERROR_SUCCESS;
}
