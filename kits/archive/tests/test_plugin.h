// The plug-in as the archive tests use it: the copy embedded in the test
// executable, written to a folder of its own and loaded after the byte check,
// just as the installer does; and the archives made by make_fixtures.sh.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "kits/archive/plugin.h"

namespace archive::testing_support {

std::span<const std::byte> EmbeddedPluginBytes();

// Writes the embedded plug-in to `path`.
void WritePluginCopy(const std::filesystem::path& path, std::span<const std::byte> bytes);

// One plug-in loaded for the whole test program.
const Plugin& SharedPlugin();

std::filesystem::path Fixture(const std::wstring& name);

// Every entry below `root` by its relative path: a file's bytes, or no value
// for a folder.
std::map<std::wstring, std::optional<std::string>> ReadTree(const std::filesystem::path& root);

}  // namespace archive::testing_support
