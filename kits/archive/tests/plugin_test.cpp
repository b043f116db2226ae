/*
 * Tests Plugin loading. LoadVerified loads a file only when it matches the expected bytes exactly.
 * A loaded plug-in creates 7z objects for both the reading and the writing archive interface.
 * Moving a Plugin hands over the loaded state, and the moved-from one returns E_UNEXPECTED on
 * creation. A bare name, a missing file, a text file, empty expected bytes, or a library without
 * the needed exports each fails with its own code.
 */
#include "kits/archive/plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "kits/archive/com_object.h"
#include "kits/archive/tests/test_plugin.h"
#include "tests/support/process_runner.h"

namespace archive {
namespace {

using testing_support::EmbeddedPluginBytes;
using testing_support::WritePluginCopy;

class PluginTest : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::filesystem::path folder_ = test_support::MakeTempFolder(L"archive-plugin-test");
};

TEST_F(PluginTest, VerifiedCopyLoadsAndMakesTheFormatObjects) {
  const std::span<const std::byte> expected = EmbeddedPluginBytes();
  ASSERT_GT(expected.size(), 100000u);
  // The copy goes into the test's own folder under a full path.
  const std::filesystem::path path = folder_ / L"7za.dll";
  WritePluginCopy(path, expected);

  Plugin plugin;
  const ArchiveResult result = plugin.LoadVerified(path, expected);
  ASSERT_TRUE(result.ok()) << result.message;
  ASSERT_TRUE(plugin.loaded());
  // Both the reading and the writing interface must come from the 7z class.
  for (const GUID& iid : {plugin::kIidInArchive, plugin::kIidOutArchive}) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(plugin.CreateObject(plugin::kClsid7z, iid, object.receive()), S_OK);
    EXPECT_TRUE(object);
  }

  Plugin moved(std::move(plugin));
  EXPECT_TRUE(moved.loaded());
  // The moved-from Plugin is unloaded, so creating through it gives E_UNEXPECTED.
  EXPECT_FALSE(plugin.loaded());
  ComPtr<IUnknown> none;
  EXPECT_EQ(plugin.CreateObject(plugin::kClsid7z, plugin::kIidInArchive, none.receive()), E_UNEXPECTED);
}

TEST_F(PluginTest, RefusesACopyThatDiffersFromTheExpectedBytes) {
  const std::span<const std::byte> expected = EmbeddedPluginBytes();
  std::vector<std::byte> flipped(expected.begin(), expected.end());
  // Three near copies: one bit flipped in the middle, one byte short, one byte extra.
  flipped[flipped.size() / 2] ^= std::byte{0x01};
  std::vector<std::byte> shorter(expected.begin(), expected.end() - 1);
  std::vector<std::byte> longer(expected.begin(), expected.end());
  longer.push_back(std::byte{0});

  for (const auto& bytes : {flipped, shorter, longer}) {
    const std::filesystem::path path = folder_ / L"7za.dll";
    WritePluginCopy(path, bytes);
    Plugin plugin;
    // Each mismatch fails with TRUST_E_BAD_DIGEST and leaves nothing loaded.
    EXPECT_EQ(plugin.LoadVerified(path, expected).code, TRUST_E_BAD_DIGEST);
    EXPECT_FALSE(plugin.loaded());
  }
}

TEST_F(PluginTest, SaysWhyAFileCannotServeAsThePlugin) {
  const std::filesystem::path text_file = folder_ / L"notes.dll";
  std::ofstream(text_file) << "not a library";
  wchar_t system_folder[MAX_PATH] = {};
  GetSystemDirectoryW(system_folder, MAX_PATH);
  // A real library from the system folder, which loads but lacks what a plug-in exports.
  const std::filesystem::path other_library = std::filesystem::path(system_folder) / L"version.dll";

  Plugin plugin;
  // A bare name with no folder is refused as E_INVALIDARG by both calls.
  EXPECT_EQ(plugin.Load(L"7za.dll").code, E_INVALIDARG);
  EXPECT_EQ(plugin.LoadVerified(L"7za.dll", EmbeddedPluginBytes()).code, E_INVALIDARG);
  EXPECT_EQ(plugin.LoadVerified(folder_ / L"missing.dll", EmbeddedPluginBytes()).code,
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  // Empty expected bytes are refused even for a file that exists.
  EXPECT_EQ(plugin.LoadVerified(text_file, {}).code, E_INVALIDARG);
  // A text file named .dll fails to load; only the failure is checked, not its code.
  EXPECT_FALSE(plugin.Load(text_file).ok());
  EXPECT_EQ(plugin.Load(other_library).code, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_FALSE(plugin.loaded());
}

}  // namespace
}  // namespace archive
