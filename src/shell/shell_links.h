// Shell links to the product's launcher: on the current user's desktop and in
// the all-users start menu, each telling the launcher where it was started
// from. A file of someone else that holds a link's name is left alone; the
// link then takes a second name. The folders are the ones the shell names
// (the user's settings decide the desktop), and the user can change what is
// in them: the folder is held, what holds a name is read by handle, and the
// link is written by handle into a new file that then takes its name, so
// nothing is written or replaced through a link; on the user's desktop all
// of it, the folder's lookup included, is done acting as the user
// (ActingAsUser). A folder that does not exist is not made: its link is
// skipped. A link that is not placed is logged; callers initialise COM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ShortcutInfo {
  std::wstring target;
  std::wstring link_path;  // the link's file name, then its full path
  std::wstring arguments;  // not set when empty
  std::wstring description;
  std::wstring icon_location;  // not set when empty: the target's icon
};

// Places the link named by `info.link_path` (a plain file name) into a
// folder, leaving `info.link_path` as the full path used. With `keep_existing`, a link of the
// product (or no file) already at the path counts as done.
using LinkFolderFunction = bool (*)(ShortcutInfo& info, bool keep_existing);
bool PlaceDesktopLink(ShortcutInfo& info, bool keep_existing);
bool PlaceStartMenuLink(ShortcutInfo& info, bool keep_existing);
// Who may write the folder: the user (the desktop the user's settings name;
// the work there is done acting as the user), or administrators only (all
// users' start menu, named by the machine's settings).
enum class LinkFolderOwner { kUser, kAdministrators };
// The body of the two, for a folder given by path.
bool PlaceLinkInFolder(const std::wstring& folder, ShortcutInfo& info, bool keep_existing, LinkFolderOwner owner);

// The launcher's link, placed by `place`, with `from` on its command line;
// for the desktop (from 2) its name is recorded as "LastLnk" first.
bool CreateLauncherShortcut(LinkFolderFunction place, int32_t from);
// The desktop link, and the mark that keeps later runs from making it again
// once it was made. Does not test the mark.
void CreateDesktopLinkOnce();

// The desktop link's name (without ".lnk") for the recorded client type.
std::wstring GetDesktopLinkName();
void SaveLastLnk(const std::wstring& name);

// Called on the thread that places a link, in the middle of its file work
// (the new file made, before it takes its name), for tests that look at the
// thread's token there; an empty function removes it.
void SetLinkFileWorkWatchForTesting(std::function<void()> watch);
