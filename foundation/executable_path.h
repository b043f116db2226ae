// Where the running program lives: its full path, its file name with and
// without extension, and the folder of the module holding the calling code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The full path the loaded module was loaded from; empty when it cannot be
// read.
std::wstring ModuleFileName(HMODULE module);

std::wstring GetExePath();

// "PelloraInstaller.exe" for "...\PelloraInstaller.exe".
std::wstring GetExeFileName();

// The file name without its last extension: "a.b" for "a.b.exe".
std::wstring GetExeBaseName();

// The folder (without a trailing backslash) of the module that holds this
// code; empty when it cannot be found.
std::wstring GetCurrentModuleDir();

// The last element of a path separated by "\" or "/" (after a drive's root
// name); the whole text when it has no separator.
std::wstring PathFileName(std::wstring_view path);
