// The diagnosis archive from a fixture of the product's folders: what is
// collected under which name, what is left out, what is removed, and that
// nothing is reached through a link.
#include "common/feedback/diagnosis_collector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "kits/archive/extract.h"
#include "kits/archive/tests/test_plugin.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"
#include "tests/support/user_work_record.h"

namespace fs = std::filesystem;
using archive::testing_support::EmbeddedPluginBytes;
using archive::testing_support::ReadTree;
using archive::testing_support::SharedPlugin;
using archive::testing_support::WritePluginCopy;

namespace {

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file of `size` zero bytes, made without writing them.
void WriteZeros(const fs::path& path, uint64_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

class DiagnosisCollectorTest : public testing::Test {
 protected:
  void SetUp() override {
    // The user's and the product's temporary folders.
    SetEnvironmentVariableW(L"TMP", temp_.c_str());
    SetEnvironmentVariableW(L"TEMP", temp_.c_str());
    RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"PelloraData", data_.wstring());
    product_temp_ = temp_ / L"Morvale" / L"Pellora";
    engine_ = MultiInst::Instance().GetProductInstallDir(ProductType::kApplication, true);
    archive_ = product_temp_ / L"PelloraDiagnosis-1234.7z";
    packed_ = product_temp_ / L"PelloraDiagnosis-1234" / L"PelloraDiagnosis-1234.7z";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(MultiInst::Instance().GetProductDir(ProductType::kBox, false) + L"\\logs\\" + box_log_, ignored);
  }

  // The installer's own copy, as its extraction leaves it.
  void WritePluginForDiagnosis() { WritePluginCopy(plugin_folder_ / L"7za.dll", EmbeddedPluginBytes()); }
  bool Collect(const std::vector<std::wstring>& extra_files = {}, const std::wstring& own_plugin_folder = L"") {
    collected_ = CollectDiagnosis(archive_.wstring(), extra_files, {plugin_folder_.wstring(), own_plugin_folder});
    return static_cast<bool>(collected_);
  }

  // The archive's entries by name.
  std::map<std::wstring, std::optional<std::string>> Archived() {
    EXPECT_TRUE(fs::path(collected_.path()) == packed_) << "in the folder named after it";
    const fs::path out = test_support::MakeTempFolder(L"diagnosis-out");
    const archive::ArchiveResult extracted = archive::Extract(SharedPlugin(), packed_, out);
    EXPECT_TRUE(extracted.ok()) << extracted.message;
    auto tree = ReadTree(out);
    // Wine cannot export event logs; Windows adds them.
    tree.erase(L"Application.evtx");
    tree.erase(L"System.evtx");
    return tree;
  }

  std::vector<fs::path> RunFolders() {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(product_temp_)) {
      if (entry.path().filename().wstring().starts_with(L"PelloraDiagnosis-") && entry.is_directory()) {
        folders.push_back(entry.path());
      }
    }
    return folders;
  }

  test_support::TestProduct product_;
  const fs::path temp_ = test_support::MakeTempFolder(L"diagnosis-temp");
  const fs::path data_ = test_support::MakeTempFolder(L"diagnosis-data");
  const fs::path plugin_folder_ = test_support::MakeTempFolder(L"diagnosis-plugin");
  const std::wstring box_log_ = L"tesk-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  fs::path product_temp_;
  fs::path engine_;
  fs::path archive_;
  fs::path packed_;  // where the collection writes the archive named as archive_
  DiagnosisArchive collected_;
};

}  // namespace

TEST_F(DiagnosisCollectorTest, EachSourceArrivesFlatUnderItsTag) {
  WritePluginForDiagnosis();
  MultiInst& settings = MultiInst::Instance();
  const fs::path setup_logs = data_ / L"Component" / L"KroStore" / L"logs";
  WriteFile(setup_logs / L"setup.log", "setup");
  WriteFile(setup_logs / L"old" / L"nested.xlog", "nested");
  WriteFile(setup_logs / L"readme.txt", "not a log");
  WriteFile(setup_logs / L"a" / L"dup.log", "first");
  WriteFile(setup_logs / L"b" / L"dup.log", "second");
  WriteFile(engine_ / L"5.2.0.18" / L"logs" / L"engine.log", "engine");
  WriteFile(engine_ / L"5.2.0.18" / L"render" / L"gl.log", "render");
  WriteFile(engine_ / L"5.2.0.18" / L"vno_main.log", "vno");
  WriteFile(engine_ / L"5.2.0.18" / L"pellora_drv.log", "driver");
  WriteFile(engine_ / L"5.2.0.18" / L"other.log", "not a render log");
  WriteFile(engine_ / L"5.2.0" / L"logs" / L"short.log", "short version");
  WriteFile(engine_ / L"5.2.0.18a" / L"logs" / L"suffixed.log", "suffixed version");
  WriteFile(data_ / L"app" / L"logcatd_main.log", "android");
  WriteFile(data_ / L"app" / L"logs" / L"vm.log", "vm");
  WriteFile(fs::path(settings.GetProductDir(ProductType::kBox, true)) / L"logs" / box_log_, "box");
  WriteFile(fs::path(settings.GetProductDir(ProductType::kImage, true)) / L"logs" / L"image.log", "image");
  WriteFile(product_temp_ / L"uninstall.log", "uninstall");
  WriteFile(product_temp_ / L"CEF_PelloraStore.log", "cef");
  WriteFile(product_temp_ / L"unlisted.log", "not in the table");
  WriteFile(temp_ / L"AndroidEmulator" / L"emulator.log", "emulator");
  WriteFile(data_ / L"zlbx_data" / L"log" / L"z.log", "zlbx");
  WriteFile(temp_ / L"hvrt_cgsdk" / L"sdk.log", "sdk");
  WriteFile(fs::path(settings.GetAppDataDir(9, true)) / L"tombstone_01", "menu");
  const fs::path extra = test_support::MakeTempFolder(L"diagnosis-extra") / L"extra.bin";
  WriteFile(extra, "extra");

  ASSERT_TRUE(Collect({extra.wstring(), (temp_ / L"missing.bin").wstring()}));

  auto archived = Archived();
  ASSERT_TRUE(archived.contains(L"[setup-KroStore]dup.log"));
  const std::string dup = archived[L"[setup-KroStore]dup.log"].value_or("");
  EXPECT_TRUE(dup == "first" || dup == "second") << "the first copy of two stays: " << dup;
  archived.erase(L"[setup-KroStore]dup.log");
  ASSERT_TRUE(archived.contains(L"diagnosis.log"));
  EXPECT_TRUE(archived[L"diagnosis.log"].value_or("").starts_with("CPU: "));
  archived.erase(L"diagnosis.log");
  const std::map<std::wstring, std::optional<std::string>> expected = {
      {L"[setup-KroStore]setup.log", "setup"},
      {L"[setup-KroStore]nested.xlog", "nested"},
      {L"[pellora-5.2.0.18]engine.log", "engine"},
      {L"[vno-5.2.0.18]gl.log", "render"},
      {L"[vno-5.2.0.18]vno_main.log", "vno"},
      {L"[vno-5.2.0.18]pellora_drv.log", "driver"},
      {L"[vno_android]logcatd_main.log", "android"},
      {L"[vno]vm.log", "vm"},
      {L"[tesk]" + box_log_, "box"},
      {L"[image]image.log", "image"},
      {L"[temp-uninstall]uninstall.log", "uninstall"},
      {L"[temp-cef]CEF_PelloraStore.log", "cef"},
      {L"[render]emulator.log", "emulator"},
      {L"[zlbx]z.log", "zlbx"},
      {L"[cloud_sdk]sdk.log", "sdk"},
      {L"[context_menu]tombstone_01", "menu"},
      {L"extra.bin", "extra"},
  };
  EXPECT_EQ(archived, expected);
  EXPECT_EQ(RunFolders(), std::vector<fs::path>{packed_.parent_path()}) << "only the archive's folder stays";
  EXPECT_EQ(std::distance(fs::directory_iterator(packed_.parent_path()), fs::directory_iterator()), 1)
      << "holding only the archive";
}

TEST_F(DiagnosisCollectorTest, LinksAreNeitherFollowedNorRemovedThrough) {
  WritePluginForDiagnosis();
  const fs::path outside = test_support::MakeTempFolder(L"diagnosis-outside");
  WriteFile(outside / L"private.log", "private");
  WriteFile(data_ / L"Component" / L"KroStore" / L"logs" / L"setup.log", "setup");
  ASSERT_TRUE(test_support::MakeFolderLink(data_ / L"Component" / L"KroStore" / L"logs" / L"linked", outside));
  ASSERT_TRUE(test_support::MakeFolderLink(temp_ / L"hvrt_cgsdk", outside));
  // A second name of a file elsewhere, in a folder that is collected.
  fs::create_directories(temp_ / L"AndroidEmulator");
  fs::create_hard_link(outside / L"private.log", temp_ / L"AndroidEmulator" / L"linked.log");
  fs::create_directories(product_temp_);
  const fs::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(product_temp_ / L"PelloraDiagnosis-77", target));

  ASSERT_TRUE(Collect());

  const auto archived = Archived();
  EXPECT_TRUE(archived.contains(L"[setup-KroStore]setup.log"));
  for (const auto& [name, content] : archived) EXPECT_NE(content, "private") << "reached through a link: " << name;
  EXPECT_TRUE(test_support::RemovedAsALink(product_temp_ / L"PelloraDiagnosis-77"));
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_TRUE(fs::exists(outside / L"private.log"));
}

// A source is read only when no folder on its way from the folder it lies
// in (the data folder here) is a link: a link in the middle of "app\logs" or
// "zlbx_data\log" would have the elevated collection read what it names. Nor
// is a file read through a link to it.
TEST_F(DiagnosisCollectorTest, ALinkOnTheWayToASourceIsNotFollowed) {
  WritePluginForDiagnosis();
  const fs::path outside = test_support::MakeTempFolder(L"diagnosis-outside");
  WriteFile(outside / L"logs" / L"private.log", "private");
  WriteFile(outside / L"log" / L"private.log", "private");
  WriteFile(outside / L"logcatd_private", "private");
  ASSERT_TRUE(test_support::MakeFolderLink(data_ / L"app", outside));
  ASSERT_TRUE(test_support::MakeFolderLink(data_ / L"zlbx_data", outside));
  WriteFile(data_ / L"Component" / L"KroStore" / L"logs" / L"setup.log", "setup");
  // And a link to a file, in a folder that is read.
  ASSERT_TRUE(test_support::MakeFileLink(data_ / L"Component" / L"KroStore" / L"logs" / L"linked.log",
                                         outside / L"logs" / L"private.log"));

  ASSERT_TRUE(Collect());

  const auto archived = Archived();
  EXPECT_TRUE(archived.contains(L"[setup-KroStore]setup.log"));
  for (const auto& [name, content] : archived) EXPECT_NE(content, "private") << "reached through a link: " << name;
}

// Of a log only the bytes it had when it was opened are copied, and of a
// longer one than 50 MiB only its last 50 MiB (its latest lines).
TEST_F(DiagnosisCollectorTest, OfALogAtMostItsLastFiftyMebibytesAreCopied) {
  WritePluginForDiagnosis();
  const fs::path logs = data_ / L"app" / L"logs";
  fs::create_directories(logs);
  WriteZeros(logs / L"long.log", 52'428'800);
  std::ofstream(logs / L"long.log", std::ios::binary | std::ios::app) << "latest";
  WriteFile(logs / L"short.log", "short");

  ASSERT_TRUE(Collect());

  const auto archived = Archived();
  ASSERT_TRUE(archived.contains(L"[vno]long.log"));
  const std::string copied = archived.at(L"[vno]long.log").value_or("");
  EXPECT_EQ(copied.size(), 52'428'800u);
  EXPECT_TRUE(copied.ends_with("latest"));
  EXPECT_EQ(archived.at(L"[vno]short.log"), "short");
}

// The archive is kept in its administrators-only work folder, held until the
// caller lets it go (after the upload): nobody can move or replace the folder.
TEST_F(DiagnosisCollectorTest, TheArchiveStaysInItsHeldFolderUntilItIsLetGo) {
  WritePluginForDiagnosis();
  ASSERT_TRUE(Collect());
  const fs::path folder = packed_.parent_path();
  const fs::path moved = folder.wstring() + L"-moved";
  EXPECT_FALSE(MoveFileExW(folder.c_str(), moved.c_str(), 0)) << "held while the archive waits for its upload";
  collected_ = DiagnosisArchive();
  EXPECT_TRUE(MoveFileExW(folder.c_str(), moved.c_str(), 0)) << "let go";
}

TEST_F(DiagnosisCollectorTest, WhatIsInTheWayIsRemovedFirstAndEarlierRunsGo) {
  WritePluginForDiagnosis();
  WriteFile(archive_ / L"in the way.txt", "a folder where the archive goes");
  WriteFile(product_temp_ / L"PelloraDiagnosis-1000.7z", "an earlier archive");
  WriteFile(product_temp_ / L"PelloraDiagnosis-1001" / L"left.log", "an abandoned work folder");
  WriteFile(product_temp_ / L"PelloraDiagnosis-notes.txt", "not a run of the diagnosis");

  ASSERT_TRUE(Collect());

  EXPECT_FALSE(fs::exists(archive_));
  EXPECT_TRUE(fs::is_regular_file(packed_));
  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
  EXPECT_FALSE(fs::exists(product_temp_ / L"PelloraDiagnosis-1000.7z"));
  EXPECT_FALSE(fs::exists(product_temp_ / L"PelloraDiagnosis-1001"));
  EXPECT_TRUE(fs::exists(product_temp_ / L"PelloraDiagnosis-notes.txt"));
  EXPECT_EQ(RunFolders(), std::vector<fs::path>{packed_.parent_path()});
}

// Links to files (which Wine shows only as files whose final path is
// elsewhere) and second names of files elsewhere, planted where the archive
// goes, among earlier runs and inside an abandoned work folder: each loses
// at most its name, and what it names is neither removed nor written.
TEST_F(DiagnosisCollectorTest, FileLinksAndSecondNamesWhereTheArchiveGoesLoseOnlyTheirNames) {
  WritePluginForDiagnosis();
  const fs::path outside = test_support::MakeLinkTarget();
  const fs::path victim = outside / L"keep.txt";
  const fs::path other_victim = outside / L"sub" / L"keep.txt";
  fs::create_directories(product_temp_ / L"PelloraDiagnosis-1003");
  ASSERT_TRUE(test_support::MakeFileLink(archive_, victim));
  ASSERT_TRUE(test_support::MakeFileLink(product_temp_ / L"PelloraDiagnosis-1002.7z", victim));
  ASSERT_TRUE(CreateHardLinkW((product_temp_ / L"PelloraDiagnosis-1000.7z").c_str(), other_victim.c_str(), nullptr));
  ASSERT_TRUE(test_support::MakeFileLink(product_temp_ / L"PelloraDiagnosis-1003" / L"left.log", victim));
  ASSERT_TRUE(CreateHardLinkW((product_temp_ / L"PelloraDiagnosis-1003" / L"second.log").c_str(),
                              other_victim.c_str(), nullptr));

  ASSERT_TRUE(Collect());

  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
  EXPECT_EQ(test_support::ReadFileBytes(victim), "keep");
  EXPECT_EQ(test_support::ReadFileBytes(other_victim), "keep");
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  EXPECT_FALSE(fs::exists(product_temp_ / L"PelloraDiagnosis-1000.7z"));
  EXPECT_FALSE(fs::exists(product_temp_ / L"PelloraDiagnosis-1003" / L"second.log"));
}

// The user's places are read, and what lies where the archive goes is
// removed, with the user's own rights: a link no check saw leads only where
// the user could go anyway.
TEST_F(DiagnosisCollectorTest, TheUsersPlacesAreReadAndClearedWithTheUsersRights) {
  WritePluginForDiagnosis();
  WriteFile(product_temp_ / L"uninstall.log", "uninstall");
  WriteFile(data_ / L"app" / L"logs" / L"vm.log", "vm");
  WriteFile(temp_ / L"hvrt_cgsdk" / L"sdk.log", "sdk");
  WriteFile(product_temp_ / L"PelloraDiagnosis-1000.7z", "an earlier archive");
  WriteFile(product_temp_ / L"PelloraDiagnosis-1001" / L"left.log", "an abandoned work folder");
  const test_support::UserWorkRecord record;

  ASSERT_TRUE(Collect());

  EXPECT_TRUE(record.AllAsUser("diagnosis sources"));
  EXPECT_TRUE(record.AllAsUser("diagnosis removals"));
  const auto archived = Archived();
  EXPECT_EQ(archived.at(L"[temp-uninstall]uninstall.log"), "uninstall");
  EXPECT_EQ(archived.at(L"[vno]vm.log"), "vm");
  EXPECT_EQ(archived.at(L"[cloud_sdk]sdk.log"), "sdk");
  EXPECT_FALSE(fs::exists(product_temp_ / L"PelloraDiagnosis-1001"));
}

// The context menu's files are read from the user's roaming folder, which
// the collection only reads: it makes no folder there, neither where the
// product's folder is missing nor behind a product's folder that is a link
// to another account's folder.
TEST_F(DiagnosisCollectorTest, NothingIsMadeInTheRoamingFolderAndNoLinkThereIsFollowed) {
  WritePluginForDiagnosis();
  const fs::path product_folder = MultiInst::Instance().appdata_root();
  std::error_code ignored;
  fs::remove_all(product_folder, ignored);
  ASSERT_TRUE(Collect());
  EXPECT_FALSE(fs::exists(product_folder)) << "a missing folder stays missing";
  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
  collected_ = DiagnosisArchive();

  const fs::path elsewhere = test_support::MakeTempFolder(L"diagnosis-roaming-elsewhere");
  WriteFile(elsewhere / L"notes.txt", "another account's notes");
  const auto before = test_support::FolderContents(elsewhere);
  fs::create_directories(product_folder.parent_path());
  ASSERT_TRUE(test_support::MakeFolderLink(product_folder, elsewhere));
  const bool collected = Collect();
  EXPECT_TRUE(test_support::RemoveLink(product_folder));
  ASSERT_TRUE(collected);
  EXPECT_EQ(test_support::FolderContents(elsewhere), before) << "nothing made or written behind the link";
  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
}

// The components' logs are read with the installer's rights, so only from a
// data folder reached from the drive's root with no link on the way: a data
// folder that is itself a link (to another account's folder) gives none.
TEST_F(DiagnosisCollectorTest, AComponentFolderBehindALinkedDataFolderIsNotRead) {
  WritePluginForDiagnosis();
  const fs::path elsewhere = test_support::MakeTempFolder(L"diagnosis-elsewhere");
  WriteFile(elsewhere / L"Component" / L"KroStore" / L"logs" / L"setup.log", "another account's");
  const fs::path linked_data = test_support::MakeTempFolder(L"diagnosis-linked") / L"data";
  ASSERT_TRUE(test_support::MakeFolderLink(linked_data, elsewhere));
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"PelloraData", linked_data.wstring()));

  ASSERT_TRUE(Collect());

  const auto archived = Archived();
  EXPECT_TRUE(archived.contains(L"diagnosis.log"));
  EXPECT_FALSE(archived.contains(L"[setup-KroStore]setup.log"));
  for (const auto& [name, content] : archived) EXPECT_NE(content, "another account's") << name;
}

TEST_F(DiagnosisCollectorTest, ExtraFilesBelowFiftyMebibytesAreAdded) {
  WritePluginForDiagnosis();
  const fs::path folder = test_support::MakeTempFolder(L"diagnosis-extra");
  WriteZeros(folder / L"below.bin", 52'428'799);
  WriteZeros(folder / L"at.bin", 52'428'800);

  ASSERT_TRUE(Collect({(folder / L"below.bin").wstring(), (folder / L"at.bin").wstring()}));

  const auto archived = Archived();
  ASSERT_TRUE(archived.contains(L"below.bin"));
  EXPECT_EQ(archived.at(L"below.bin").value_or("").size(), 52'428'799u);
  EXPECT_FALSE(archived.contains(L"at.bin"));
}

TEST_F(DiagnosisCollectorTest, APlantedPlugInIsNeverLoadedTheCarriedOneIsWrittenInstead) {
  // Plug-in files that are not the one the program carries are not loaded.
  const fs::path engine_copy =
      fs::path(MultiInst::Instance().GetProductDir(ProductType::kApplication, true)) / L"7za.dll";
  WriteFile(engine_copy, "MZ not the plug-in");
  WriteFile(plugin_folder_ / L"7za.dll", "MZ not the plug-in either");

  EXPECT_FALSE(Collect({}, L"")) << "no folder for a copy of its own";
  EXPECT_FALSE(fs::exists(packed_));
  EXPECT_TRUE(RunFolders().empty()) << "the work folder of a failed collection goes";

  // With a folder of its own the diagnosis writes the carried plug-in there,
  // over what was planted in its place, and packs with it.
  const fs::path own_folder = test_support::MakeTempFolder(L"diagnosis-own-plugin") / L"PelloraDiagnosis";
  WriteFile(own_folder / L"7za.dll", "MZ planted here too");
  ASSERT_TRUE(Collect({}, own_folder.wstring()));
  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
  std::ifstream own_copy(own_folder / L"7za.dll", std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(own_copy)), std::istreambuf_iterator<char>());
  const auto carried = EmbeddedPluginBytes();
  EXPECT_TRUE(written.size() == carried.size() && std::memcmp(written.data(), carried.data(), carried.size()) == 0);
  EXPECT_EQ(fs::file_size(plugin_folder_ / L"7za.dll"), std::string("MZ not the plug-in either").size())
      << "the installer's copy is left to the installer";
}

TEST_F(DiagnosisCollectorTest, TheEnginesCopyServesFirst) {
  WritePluginCopy(fs::path(MultiInst::Instance().GetProductDir(ProductType::kApplication, true)) / L"7za.dll",
                  EmbeddedPluginBytes());
  const fs::path own_folder = test_support::MakeTempFolder(L"diagnosis-own-plugin") / L"PelloraDiagnosis";

  ASSERT_TRUE(Collect({}, own_folder.wstring()));

  EXPECT_TRUE(Archived().contains(L"diagnosis.log"));
  EXPECT_FALSE(fs::exists(own_folder)) << "no copy of its own is needed";
}
