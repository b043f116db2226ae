// Starting a program that lies in a held folder (a component's extraction
// folder, administrators-only) so that what starts is the very file found
// there: the file is opened and held first, shared for reading only, so
// nobody can write, rename or replace it until it has started; it must be a
// plain file with one name whose final path is the folder's followed by its
// name; and the process, created suspended, must be running that file (the
// same file id) before it is let go.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "foundation/places/held_folder.h"
#include "foundation/scoped_handle.h"

struct HeldProgram {
  ScopedFileHandle file;  // reading, shared for reading only
  std::wstring final_path;

  explicit operator bool() const { return file.valid(); }
};

// Opens and holds `file_name` in `folder`. Returns 0, or the Win32 error:
// ERROR_BAD_PATHNAME for a name that is not one plain name,
// ERROR_FILE_INVALID when it is not a plain file with one name (a second
// name of a file elsewhere, a folder, a link), kErrorLinkInFolderPath when
// its final path is not the folder's followed by its name.
DWORD HoldProgramInFolder(const HeldFolder& folder, std::wstring_view file_name, HeldProgram& program);

// Starts the held program with `parameters` after its quoted path, window
// shown, in this process's current folder. Returns 0 with the running process
// in `process`, or the Win32 error: ERROR_FILE_INVALID when the started image
// is not the held file (the process is then ended before it ran).
DWORD StartHeldProgram(const HeldProgram& program, std::wstring_view parameters, ScopedKernelHandle& process);
