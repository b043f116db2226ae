// How Windows knows the installer as the sender of its toasts. Windows shows
// the toasts of a program that is not packaged only under an application id
// registered with a name and a picture, which it documents as the key
// "Software\Classes\AppUserModelId\<id>" with "DisplayName" and "IconUri".
// The key is written under HKEY_CURRENT_USER of the account that runs the
// installer: the elevated installer runs as the signed-in user whose
// notifications these are, and no entry is left for the machine's other
// users. (When another account's credentials elevate the run, the key is
// that account's and the signed-in user sees no toast. The other documented
// form, a start-menu shortcut carrying the id, would put the installer among
// the user's programs.) The process takes the id at start-up, before it has
// a window, so its windows and its toasts go under the same name. The
// picture is a file the registration outlives: it lies in the product's
// install folder, written when the first toast is due (the folder is final
// then), not in a temporary folder that cleaners empty.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Where the ids are registered, under HKEY_CURRENT_USER.
inline constexpr wchar_t kApplicationIdsKey[] = L"Software\\Classes\\AppUserModelId";
// The installer's icon file in the product's install folder.
inline constexpr wchar_t kToastIconFileName[] = L"notification.ico";

struct ToastRegistration {
  std::wstring id;
  std::wstring display_name;
  std::wstring icon_file;  // empty: Windows shows its own picture
};

// Writes the id's key with the name and, when there is one, the picture;
// false when a value could not be written.
bool WriteToastRegistration(const ToastRegistration& registration);

// How the process takes its id: SetCurrentProcessExplicitAppUserModelID.
using SetProcessApplicationId = HRESULT(WINAPI*)(PCWSTR id);

// Start-up, when the run may show a toast and before any window exists:
// registers the installer's id with its name and makes the id the process's.
// Each failure is logged and leaves the rest to be done.
void PrepareToastIdentity();
// The same with another way to give the process its id (for tests: Wine
// keeps no process id).
void PrepareToastIdentity(SetProcessApplicationId set_process_id);

// Before a toast: writes the module's icon group as the installer's icon file
// in `install_folder` (an absolute path; missing folders are made, each below
// a checked parent, and a link on the way is refused) and names it as the
// id's picture. False, logged, when either cannot be done; the id keeps the
// picture it had.
bool PlaceToastIcon(HMODULE module, WORD icon_group_id, std::wstring_view install_folder);
