// Web pages the installer opens for the user (the legal pages of the start
// card, the support forum, the messenger's group-join page): the addresses
// come from servers and the configuration, so only http and https addresses
// are opened, and never with the installer's administrator rights.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

// An absolute http or https address with a host, made only of the characters
// an address may hold (no blanks, quotes or other text).
bool IsWebLink(std::string_view url);

// Opens a web link through the system's URL handler, started without
// administrator rights; false when the text is no web link or the start
// failed.
bool OpenWebLink(std::string_view url);

// How the handler is started: CreateProcessDeElevated unless a test stands
// in its own (an empty function restores it).
using WebLinkStarter = std::function<DWORD(std::wstring_view program, std::wstring_view arguments)>;
void SetDeElevatedStartForTesting(WebLinkStarter start);
