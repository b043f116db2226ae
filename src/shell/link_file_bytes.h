// A shell link as the bytes of its file, made and read in memory: the links
// are written into and read from folders the user can change by handle,
// never by a path the shell would look up anew.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ShortcutInfo;

// The link file for `info` (target, arguments, description, icon), byte for
// byte what the shell saves for it; no value when the shell cannot make it.
// Callers initialise COM.
std::optional<std::string> LinkFileBytes(const ShortcutInfo& info);

// Whether the link file `bytes` targets a program of the product (its target
// holds the product's name); false for bytes that are no link.
bool LinkBytesTargetPellora(std::string_view bytes);
