#include "foundation/multi_inst.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "foundation/duration_mark.h"
#include "foundation/registry.h"
#include "foundation/registry_mark.h"
#include "foundation/shell_folders.h"
#include "foundation/places/temp_folders.h"
#include "foundation/tests/registry_test_key.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a product of its own name, so its product key is its own.
class MultiInstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = L"PelloraTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    settings().Init(name_);
    folder_ = test_support::MakeTempFolder(L"multi-inst");
  }
  void TearDown() override {
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, settings().product_key());
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, settings().product_key());
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  static MultiInst& settings() { return MultiInst::Instance(); }
  const std::wstring& key() const { return settings().product_key(); }

  // Versions in the user and machine roots; no value means absent.
  void SetVersions(const std::wstring& key_path, std::optional<std::wstring> user,
                   std::optional<std::wstring> machine) {
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key_path);
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, key_path);
    if (user) {
      ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, key_path, L"Version", *user));
    }
    if (machine) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key_path, L"Version", *machine));
    }
  }

  void UseInstallPath(const fs::path& path) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"InstallPath", path.wstring()));
  }

  static void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }

  std::wstring name_;
  fs::path folder_;
};

}  // namespace

TEST_F(MultiInstTest, InitBuildsTheKeysAndRootFolders) {
  const std::wstring program_files = GetShellFolderPath(CSIDL_PROGRAM_FILES).value();
  const std::wstring app_data = GetShellFolderPath(CSIDL_APPDATA).value();
  EXPECT_EQ(settings().product_name(), name_);
  EXPECT_EQ(key(), L"SOFTWARE\\Morvale\\" + name_);
  EXPECT_EQ(settings().box_key(), L"SOFTWARE\\PelloraBox");
  EXPECT_EQ(settings().install_root(), program_files + L"\\Morvale\\" + name_);
  EXPECT_EQ(settings().appdata_root(), app_data + L"\\Morvale\\" + name_);
  EXPECT_EQ(settings().box_root(), program_files + L"\\PelloraBox");
  EXPECT_EQ(GetProgramFilesDir(), program_files);

  const std::pair<ProductType, std::wstring> keys[] = {
      {ProductType::kMainProduct, key()},
      {ProductType::kApplication, key() + L"\\Pellora"},
      {ProductType::kBox, L"SOFTWARE\\PelloraBox"},
      {ProductType::kImage, key() + L"\\Image"},
      {ProductType::kHybridCloudRuntime, key() + L"\\HybridCloudRuntime"},
      {static_cast<ProductType>(9), key() + L"\\"},  // a gap: no sub-key of its own
      {ProductType::kKnowledgebase, key() + L"\\Knowledgebase"},
      {ProductType::kAiQuorlin, key() + L"\\AiQuorlin"}};
  for (const auto& [type, expected] : keys) {
    EXPECT_EQ(settings().GetRegKey(type), expected) << static_cast<int>(type);
  }
  EXPECT_EQ(settings().GetEnvKey(), key() + L"\\Env");
  EXPECT_EQ(settings().GetStoreSettingsKey(), key() + L"\\Settings\\PelloraStore");
}

TEST_F(MultiInstTest, VersionsComeFromTheUserRootUnlessItHoldsNoPlainRecordedVersion) {
  struct Case {
    std::optional<std::wstring> user, machine;
    std::wstring expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, L"1.0.0.0"},
      {L"2.0.0.1", L"3.0.0.1", L"2.0.0.1"},
      {L"1.0.0.0", L"3.0.0.1", L"3.0.0.1"},
      {std::nullopt, L"3.0.0.1", L"3.0.0.1"},
      {L"7", L"3.0.0.1", L"7"},
      // The version names the engine's folder: what is not one to four groups
      // of digits between dots counts as not recorded, in either root.
      {L"", L"3.0.0.1", L"3.0.0.1"},
      {L"..\\..\\..\\evil", L"3.0.0.1", L"3.0.0.1"},
      {L"..", std::nullopt, L"1.0.0.0"},
      {L"C:\\evil", L"3.0.0.1", L"3.0.0.1"},
      {L"C:evil", L"3.0.0.1", L"3.0.0.1"},
      {L"\\\\server\\share", L"3.0.0.1", L"3.0.0.1"},
      {L"3.0.0.1\\x", L"3.0.0.1", L"3.0.0.1"},
      {L"3.0/x", L"3.0.0.1", L"3.0.0.1"},
      {L"3..0.1", L"3.0.0.1", L"3.0.0.1"},
      {L"3.0.0.1.", L"3.0.0.1", L"3.0.0.1"},
      {L"3.0.0.1.5", L"3.0.0.1", L"3.0.0.1"},
      {L"CON", L"3.0.0.1", L"3.0.0.1"},
      {L"CONOUT$", L"3.0.0.1", L"3.0.0.1"},
      {L"3.0.0.1", L"..\\evil", L"3.0.0.1"},
      {std::nullopt, L"..\\evil", L"1.0.0.0"},
      {L"..\\evil", L"NUL", L"1.0.0.0"},
  };
  for (const auto& c : cases) {
    SetVersions(key(), c.user, c.machine);
    EXPECT_EQ(settings().GetMainVersion(), c.expected) << c.user.value_or(L"-") << L" " << c.machine.value_or(L"-");
    SetVersions(settings().GetRegKey(ProductType::kApplication), c.user, c.machine);
    EXPECT_EQ(settings().GetVersion(ProductType::kApplication), c.expected);
  }
}

TEST_F(MultiInstTest, TheEngineFolderStaysInsideTheInstallFolderWhateverTheUserRecords) {
  // Three folders up from the application folder lies `folder_`.
  UseInstallPath(folder_ / L"root\\install");
  const fs::path application = folder_ / L"root\\install\\Application";
  SetVersions(settings().GetRegKey(ProductType::kApplication), L"..\\..\\..\\evil", L"5.1.0.0");
  EXPECT_EQ(settings().GetProductDir(ProductType::kApplication, false), (application / L"5.1.0.0").wstring());
  SetVersions(settings().GetRegKey(ProductType::kApplication), L"..\\..\\..\\evil", std::nullopt);
  EXPECT_EQ(settings().GetProductDir(ProductType::kApplication, true), (application / L"1.0.0.0").wstring());
  EXPECT_FALSE(fs::exists(folder_ / L"evil"));
  EXPECT_FALSE(settings().IsInstalled());
}

TEST_F(MultiInstTest, InstalledOnlyWithARecordedVersionAndBothPrograms) {
  UseInstallPath(folder_ / L"install");
  SetVersions(settings().GetRegKey(ProductType::kApplication), L"1.0.0.0", L"1.0.0.0");
  EXPECT_FALSE(settings().IsInstalled());
  EXPECT_EQ(settings().GetProductDir(ProductType::kApplication, false),
            (folder_ / L"install\\Application\\1.0.0.0").wstring());

  SetVersions(settings().GetRegKey(ProductType::kApplication), std::nullopt, L"5.1.0.0");
  const fs::path program_folder = folder_ / L"install\\Application\\5.1.0.0";
  EXPECT_EQ(settings().GetProductDir(ProductType::kApplication, false), program_folder.wstring());
  EXPECT_FALSE(settings().IsInstalled());
  Touch(program_folder / L"PelloraStore.exe");
  EXPECT_FALSE(settings().IsInstalled());
  Touch(program_folder / L"Pellora.exe");
  EXPECT_TRUE(settings().IsInstalled());
}

TEST_F(MultiInstTest, FoldersFollowTheRegistryAndAreCreatedOnlyWhenAsked) {
  const fs::path install = folder_ / L"install";
  UseInstallPath(install);
  EXPECT_EQ(settings().GetInstallPath(false), install.wstring());
  EXPECT_FALSE(fs::exists(install));
  EXPECT_EQ(settings().GetProductInstallDir(ProductType::kImage, true), (install / L"Image").wstring());
  EXPECT_TRUE(fs::is_directory(install / L"Image"));

  EXPECT_EQ(settings().GetProductDir(ProductType::kZlbxRuntime, false), (install / L"ZlbxRuntime\\1.0.0.0").wstring());
  EXPECT_EQ(settings().GetProductDir(ProductType::kMvGamer, false), (install / L"MVGamer").wstring());
  EXPECT_EQ(settings().GetProductDir(ProductType::kAiQuorlin, false), (install / L"AiQuorlin\\1.0.0.0").wstring());
  EXPECT_EQ(settings().GetProductDir(ProductType::kHybridCloudRuntime, false), L"");
  EXPECT_EQ(settings().GetProductInstallDir(ProductType::kBox, false), settings().box_root());
  EXPECT_FALSE(fs::exists(install / L"MVGamer"));
  settings().GetProductDir(ProductType::kXvApplet, true);
  EXPECT_TRUE(fs::is_directory(install / L"XVApplet\\1.0.0.0"));

  const fs::path data = folder_ / L"data";
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"PelloraData", data.wstring()));
  EXPECT_EQ(settings().GetDataPath(), data.wstring());
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_EQ(settings().GetDataAppDir(), (data / L"app").wstring());
  EXPECT_TRUE(fs::is_directory(data / L"app"));

  const std::wstring& root = settings().appdata_root();
  EXPECT_EQ(settings().GetAppDataDir(1, false), root + L"\\");
  EXPECT_EQ(settings().GetAppDataDir(0, false), root + L"\\..");
  EXPECT_EQ(settings().GetAppDataDir(4, false), root + L"\\db");
  EXPECT_EQ(settings().GetAppDataDir(10, false), root + L"\\cef");
}

TEST_F(MultiInstTest, ImageStateTellsWhichDiscImagesArePresent) {
  UseInstallPath(folder_ / L"install");
  const fs::path image = folder_ / L"install\\Image";
  struct Case {
    std::vector<const wchar_t*> files;
    int expected;
  };
  const Case cases[] = {
      {{}, -1},
      {{L"data.vdi"}, 0},
      {{L"system.vhd", L"data.vhd"}, 3},
      {{L"system.vhd"}, 1},
      {{L"data.vhd", L"system.vdi"}, 2},
  };
  for (const auto& c : cases) {
    fs::remove_all(image);
    fs::create_directories(image);
    for (const wchar_t* file : c.files) Touch(image / file);
    EXPECT_EQ(settings().GetVmImageState(), c.expected) << c.files.size();
  }
}

TEST_F(MultiInstTest, NumbersCountOnlyAsQwordsFromTheirRoots) {
  EXPECT_EQ(settings().GetChannelId(), 2000);
  const DWORD dword = 3001;
  ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, key(), L"ChannelId", REG_DWORD, &dword, sizeof dword));
  EXPECT_EQ(settings().GetChannelId(), 2000) << "a REG_DWORD is ignored";
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"ChannelId", 3001));
  EXPECT_EQ(settings().GetChannelId(), 3001);

  EXPECT_EQ(settings().GetClientType(), -1);
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"ClientType", 5));
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key(), L"ClientType", -1));
  EXPECT_EQ(settings().GetClientType(), 5) << "-1 in the user root lets the machine root count";
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key(), L"ClientType", 0x100000007));
  EXPECT_EQ(settings().GetClientType(), 7) << "the low 32 bits";
  EXPECT_TRUE(settings().SetClientType(-2));
  EXPECT_EQ(RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"ClientType", 0), -2);
  EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, RegView::k64, key(), L"ClientType", 0), -2);

  EXPECT_FALSE(settings().IsApiDebugMode());
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key(), L"api_debug_mode", 2));
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"api_debug_mode", 1));
  EXPECT_TRUE(settings().IsApiDebugMode());
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"api_debug_mode", 0));
  EXPECT_FALSE(settings().IsApiDebugMode());

  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings().GetRegKey(ProductType::kApplication),
                            L"AppStoreLaunchTime", 1700000000123));
  EXPECT_EQ(settings().GetAppStoreLaunchTime(), 1700000000123);

  EXPECT_TRUE(settings().SetExperimentId("exp-实验"));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"ExperimentId", L""), L"exp-实验");
}

TEST_F(MultiInstTest, EnvValuesSkipDefaultValueAndEmptyText) {
  struct Case {
    std::optional<std::wstring> machine, user;
    std::string expected;
  };
  const Case cases[] = {
      {L"machine", L"user", "machine"},
      {L"DEFAULT_VALUE", L"user", "user"},
      {L"", L"user", "user"},
      {L"DEFAULT_VALUE", L"DEFAULT_VALUE", ""},
      {std::nullopt, std::nullopt, ""},
      {std::nullopt, L"中文", "中文"},
  };
  const std::wstring env = settings().GetEnvKey();
  for (const auto& c : cases) {
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, env);
    RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, env);
    if (c.machine) {
      ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, env, L"VPoDioa", *c.machine));
    }
    if (c.user) {
      ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, env, L"VPoDioa", *c.user));
    }
    EXPECT_EQ(settings().GetEnvValue(L"VPoDioa"), c.expected);
    EXPECT_EQ(settings().GetDioaValue(2), c.expected);
  }
  EXPECT_EQ(settings().GetDioaValue(0), "");
  EXPECT_EQ(settings().GetDioaValue(5), "");

  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, RegView::k64, env, L"MsSdkDownRet", L"user only"));
  EXPECT_EQ(GetMsSdkDownRet(), "") << "read from the machine root only";
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, env, L"MsSdkDownRet", L"ok"));
  EXPECT_EQ(GetMsSdkDownRet(), "ok");
}

TEST_F(MultiInstTest, SetMainVersionWritesBothRootsAndChecksTheResult) {
  EXPECT_TRUE(settings().SetMainVersion(L"3.0.91.0"));
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"Version", L""), L"3.0.91.0");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key(), L"Version", L""), L"3.0.91.0");
}

TEST_F(MultiInstTest, VdiImageDiscTypeIsKeptOnceFound) {
  EXPECT_EQ(GetVdiImageDiscType(), 0);
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"VDIImageDiscType", 3));
  EXPECT_EQ(GetVdiImageDiscType(), 3) << "an absent value is asked again";
  ASSERT_TRUE(RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, key(), L"VDIImageDiscType", 5));
  EXPECT_EQ(GetVdiImageDiscType(), 3) << "a found value is kept";
}

TEST_F(MultiInstTest, TempFoldersLieUnderTheUserTempFolderAndAreCreated) {
  const fs::path temp = folder_ / L"temp";
  fs::create_directories(temp);
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp.c_str()));
  const fs::path product = temp / L"Morvale" / L"Pellora";
  EXPECT_EQ(GetTempVendorDir(), (temp / L"Morvale").wstring());
  EXPECT_EQ(GetTempProductDir(0), product.wstring() + L"\\");
  EXPECT_TRUE(fs::is_directory(product));
  EXPECT_EQ(GetTempProductDir(1), (product / L"resources\\tips").wstring());
  EXPECT_TRUE(fs::is_directory(product / L"resources" / L"tips"));
  EXPECT_EQ(GetTempProductDir(2), (product / L"install-resources").wstring());
  EXPECT_TRUE(fs::is_directory(product / L"install-resources"));
  // Held for the process: none of them can be renamed and a link put in.
  for (const fs::path& held : {temp / L"Morvale", product, product / L"install-resources"}) {
    EXPECT_FALSE(test_support::CanRename(held)) << held.string();
  }
}

// A temporary folder longer than a path buffer: Windows reports its length,
// Wine fails to report it at all. Either way no folder may land beside the
// current folder, where the installer was started.
TEST_F(MultiInstTest, ATemporaryFolderThatCannotBeReadGivesNoFolderBesideTheCurrentOne) {
  const fs::path current = folder_ / L"current";
  fs::create_directories(current);
  wchar_t saved[MAX_PATH + 1] = {};
  GetCurrentDirectoryW(MAX_PATH + 1, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
  fs::path long_temp = folder_;
  for (int level = 0; level < 5; ++level) long_temp /= std::wstring(60, static_cast<wchar_t>(L'a' + level));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", long_temp.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", long_temp.c_str()));

  const std::wstring user_temp = GetUserTempFolder();
  const std::wstring paths[] = {GetTempVendorDir(), GetTempProductDir(0), GetTempProductDir(2)};

  SetCurrentDirectoryW(saved);
  EXPECT_TRUE(user_temp.empty() || user_temp == long_temp.wstring() + L"\\");
  for (std::wstring path : paths) {
    // A held folder this long is named in its long-path form.
    if (path.starts_with(L"\\\\?\\")) path.erase(0, 4);
    EXPECT_TRUE(path.empty() || path.rfind(long_temp.wstring(), 0) == 0) << fs::path(path).string();
  }
  EXPECT_TRUE(fs::is_empty(current)) << "nothing beside the current folder";
}

TEST_F(MultiInstTest, DurationMarksAndRegistryMarksLiveUnderTheUserRoot) {
  const std::wstring durations = key() + L"\\Duration";
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, durations, L"install", 1234));
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, durations, L"", 99));
  EXPECT_EQ(DurationMark(L"install").GetTime(), 1234);
  EXPECT_EQ(DurationMark(L"absent").GetTime(), 0);
  EXPECT_EQ(DurationMark(L"").GetTime(), 0) << "an empty name has no key";

  const std::wstring marks = key() + L"\\Mark";
  RegistryMark mark(L"pckro.sdk.desktop_link.mark");
  EXPECT_FALSE(mark.IsMarked());
  EXPECT_TRUE(mark.SetMark());
  EXPECT_TRUE(mark.IsMarked());
  EXPECT_EQ(RegReadQword(HKEY_CURRENT_USER, RegView::k64, marks, L"pckro.sdk.desktop_link.mark", 0), 1);
  EXPECT_FALSE(RegQwordExists(HKEY_LOCAL_MACHINE, RegView::k64, marks, L"pckro.sdk.desktop_link.mark"))
      << "a per-user mark";
  ASSERT_TRUE(RegWriteQword(HKEY_CURRENT_USER, RegView::k64, marks, L"bugfix.switch.autostart.mark", 0));
  EXPECT_FALSE(RegistryMark(L"bugfix.switch.autostart.mark").IsMarked());
}
