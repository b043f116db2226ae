/*
 * Helpers shared by the archive tests. They give the carried plug-in's bytes, write a copy of
 * them, and hold one verified Plugin loaded per process. They also build fixture paths beside the
 * executable and read a folder into a comparable map.
 */
#include "kits/archive/tests/test_plugin.h"

#include <fstream>
#include <stdexcept>

#include "kits/archive/carried_plugin.h"
#include "tests/support/process_runner.h"

namespace archive::testing_support {

std::span<const std::byte> EmbeddedPluginBytes() { return CarriedPlugin(); }

void WritePluginCopy(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  // Truncates, so a shorter copy leaves no old bytes behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

const Plugin& SharedPlugin() {
  // Built once, on the first call, from a copy in its own temp folder; a failed load throws,
  // failing the calling test.
  static const Plugin plugin = [] {
    const std::filesystem::path path = test_support::MakeTempFolder(L"archive-plugin") / L"7za.dll";
    WritePluginCopy(path, EmbeddedPluginBytes());
    Plugin loaded;
    const ArchiveResult result = loaded.LoadVerified(path, EmbeddedPluginBytes());
    if (!result.ok()) throw std::runtime_error("cannot load the test plug-in: " + result.message);
    return loaded;
  }();
  return plugin;
}

std::filesystem::path Fixture(const std::wstring& name) {
  return test_support::ExeFolder() / L"archive_fixtures" / name;
}

// Maps each path under root, relative and with backslashes, to its bytes, or to nullopt for a
// folder, so whole trees compare with ==.
std::map<std::wstring, std::optional<std::string>> ReadTree(const std::filesystem::path& root) {
  std::map<std::wstring, std::optional<std::string>> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::wstring relative = entry.path().lexically_relative(root).make_preferred().native();
    if (entry.is_directory()) {
      tree[relative] = std::nullopt;
    } else {
      tree[relative] = test_support::ReadFileBytes(entry.path());
    }
  }
  return tree;
}

}  // namespace archive::testing_support
