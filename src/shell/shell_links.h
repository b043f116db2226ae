// Shell links to the product's launcher: on the current user's desktop and in
// the all-users start menu, each telling the launcher where it was started
// from. A file of someone else that holds a link's name is left alone; the
// link then takes a second name. Nothing here logs; callers initialise COM.
#pragma once

#include <cstdint>
#include <string>

struct ShortcutInfo {
  std::wstring target;
  std::wstring link_path;  // the link's file name, then its full path
  std::wstring arguments;  // not set when empty
  std::wstring description;
  std::wstring icon_location;  // not set when empty: the target's icon
};

// Places the link named by `info.link_path` into a folder, leaving
// `info.link_path` as the full path used. With `keep_existing`, a link of the
// product (or no file) already at the path counts as done.
using LinkFolderFunction = bool (*)(ShortcutInfo& info, bool keep_existing);
bool PlaceDesktopLink(ShortcutInfo& info, bool keep_existing);
bool PlaceStartMenuLink(ShortcutInfo& info, bool keep_existing);
// The body of the two, for a folder given by path.
bool PlaceLinkInFolder(const std::wstring& folder, ShortcutInfo& info, bool keep_existing);

// The launcher's link, placed by `place`, with `from` on its command line;
// for the desktop (from 2) its name is recorded as "LastLnk" first.
bool CreateLauncherShortcut(LinkFolderFunction place, int32_t from);
// The desktop link, and the mark that keeps later runs from making it again
// once it was made. Does not test the mark.
void CreateDesktopLinkOnce();

// The desktop link's name (without ".lnk") for the recorded client type.
std::wstring GetDesktopLinkName();
void SaveLastLnk(const std::wstring& name);

// Whether the link at `link_path` targets a program of the product.
bool IsLinkToPellora(const std::wstring& link_path);
// Writes the link file; true only when the save succeeded.
bool CreateShellLink(const ShortcutInfo& info);
