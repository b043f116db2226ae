// The report set-up's configuration and static parameters, and the
// per-report getters, on a test product of their own.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

#include "common/report/report_setup.h"
#include "common/report/volatile_params.h"
#include "foundation/places/acting_as_user.h"
#include "foundation/field_cipher.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "report/log/log_record.h"
#include "report/log/logger.h"
#include "report/params/ini_config_store.h"
#include "report/params/ini_paths.h"
#include "report/params/ini_values.h"
#include "report/storage/request_storage.h"
#include "report/tests/fake_hardware.h"
#include "report/trovel_client.h"
#include "report/utils/seq_id_generator.h"
#include "report/utils/user_files_scope.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

std::wstring ProductKey() { return MultiInst::Instance().product_key(); }

// An absent key yields "<missing>" instead of running a getter, so an expectation of "" tells an
// empty value apart from a getter that is not in the map.
std::string Call(const param::ParamGetterMap& getters, const std::string& key) {
  const auto found = getters.find(key);
  return found == getters.end() ? "<missing>" : found->second();
}

}  // namespace

// Each case sets the library's debug switch a different way and expects both MakeTrovelConfig and
// IsTrovelDebugEnabled to agree with it.
TEST(ReportSetup, OnlyTheQwordOneTurnsTheLibrarysDebugOn) {
  test_support::TestProduct product;
  struct Case {
    const char* name;
    void (*write)();
    bool debug;
  };
  const Case cases[] = {
      {"absent", [] {}, false},
      {"QWORD 1", [] { RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"DEV_enable_trovel_debug", 1); },
       true},
      {"QWORD 2", [] { RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"DEV_enable_trovel_debug", 2); },
       false},
      {"REG_SZ 1",
       [] { RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"DEV_enable_trovel_debug", L"1"); },
       false},
  };
  for (const Case& c : cases) {
    // The value is removed before each case, so a previous case's write cannot carry over.
    RegDeleteValues(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), {L"DEV_enable_trovel_debug"});
    c.write();
    TrovelConfig config;
    param::MakeTrovelConfig(config);
    EXPECT_EQ(config.debug, c.debug) << c.name;
    EXPECT_EQ(param::IsTrovelDebugEnabled(), c.debug) << c.name;
  }
}

TEST(ReportSetup, TheConfigurationNamesTheKeyTheDatabaseFolderAndTheTestHostInDebugMode) {
  test_support::TestProduct product;
  TrovelConfig config;
  // Preset so the test can show that MakeTrovelConfig leaves alone the fields it does not set.
  config.stop_timeout_ms = 777;
  param::MakeTrovelConfig(config);
  EXPECT_EQ(config.app_key, "KX2XFH8RCWO1VTUP");
  EXPECT_EQ(config.stop_timeout_ms, 777) << "other fields stay as they were";
  // Below the roaming folder, from where the library holds it.
  const std::filesystem::path db = std::filesystem::u8path(config.db_path);
  // The database path is relative. Joined to the roaming folder below, it must name the same
  // folder as GetAppDataDir(4, false).
  EXPECT_FALSE(db.is_absolute()) << config.db_path;
  EXPECT_TRUE(config.enable_storage);
  wchar_t roaming[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming)));
  EXPECT_EQ(std::filesystem::path(roaming) / db, std::filesystem::path(MultiInst::Instance().GetAppDataDir(4, false)));
  EXPECT_EQ(config.collection_host, Trovel::kCollectionHost);

  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, ProductKey(), L"api_debug_mode", 1);
  TrovelConfig debug_config;
  param::MakeTrovelConfig(debug_config);
  EXPECT_EQ(debug_config.collection_host, "127.0.0.1");
  EXPECT_EQ(debug_config.collection_port, 8081);
}

TEST(ReportSetup, TheEventStoreIsMadeInTheDbFolderAndRefusedThroughALinkThere) {
  test_support::TestProduct product;
  TrovelConfig config;
  param::MakeTrovelConfig(config);
  // An app key unique to this process, so the store file tl_<key>_0e.db belongs to this run alone.
  config.app_key = "SETUPTEST" + std::to_string(GetCurrentProcessId());
  const std::filesystem::path db = MultiInst::Instance().GetAppDataDir(4, false);
  {
    Trovel::RequestStorage storage;
    ASSERT_TRUE(storage.Init(config.db_path, config));
    EXPECT_TRUE(std::filesystem::is_regular_file(db / ("tl_" + config.app_key + "_0e.db")));
  }
  // Removing the folder lets a folder link take its place in the second half.
  std::filesystem::remove_all(db);

  const std::filesystem::path target = test_support::MakeLinkTarget();
  // With db now a link to another folder, the store must refuse to open. The target must keep its
  // two entries, with nothing made through the link.
  ASSERT_TRUE(test_support::MakeFolderLink(db, target));
  {
    Trovel::RequestStorage storage;
    EXPECT_FALSE(storage.Init(config.db_path, config));
  }
  EXPECT_TRUE(test_support::LinkTargetIntact(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target), {}), 2) << "nothing was made behind the link";
  std::error_code ignored;
  test_support::RemoveLink(db);
  std::filesystem::remove_all(target, ignored);
}

TEST(ReportSetup, TheEventStoresWorkRunsWithTheUsersRights) {
  test_support::TestProduct product;
  TrovelConfig config;
  param::MakeTrovelConfig(config);
  ASSERT_TRUE(config.user_files_scope);
  config.app_key = "SCOPETEST" + std::to_string(GetCurrentProcessId());
  // The installer's scope, watched: each use must put the thread in the
  // user's rights at once.
  int entered = 0, as_user = 0;
  // Wraps the installer's scope to count each entry and check, right after entering, that the
  // thread acts as the user.
  const auto installer_scope = config.user_files_scope;
  config.user_files_scope = [&] {
    std::shared_ptr<void> scope = installer_scope();
    ++entered;
    if (ThreadActsAsUser()) ++as_user;
    return scope;
  };
  {
    Trovel::RequestStorage storage;
    ASSERT_TRUE(storage.Init(config.db_path, config));
    EXPECT_TRUE(storage.LoadPendingRequests().empty());
    EXPECT_FALSE(ThreadActsAsUser()) << "only while the store works";
  }
  // Init opens the store, LoadPendingRequests reads it and the destructor closes it: one scope
  // entry each.
  EXPECT_EQ(entered, 3) << "opening, loading and closing";
  EXPECT_EQ(as_user, entered);
  EXPECT_FALSE(ThreadActsAsUser());
}

// The installer's user-files scope, watched: each entry must put the thread
// in the user's rights, and nothing below the watched folder may be made,
// removed or written while no entry lasts (read at each entry and exit, and
// at the end). The log's lines go through the handle the scope opened, so of
// a log only its being there counts.
class WatchedUserScope {
 public:
  // The folder is read once at construction, giving the baseline for the first look.
  WatchedUserScope(std::function<std::shared_ptr<void>()> installer_scope, std::filesystem::path folder)
      : installer_scope_(std::move(installer_scope)), folder_(std::move(folder)) {
    last_ = Read();
  }

  std::function<std::shared_ptr<void>()> scope() {
    return [this] {
      std::lock_guard lock(mutex_);
      Look();
      auto inner = installer_scope_();
      ++entered_;
      if (ThreadActsAsUser()) ++as_user_;
      ++depth_;
      // Aliasing shared_ptr: it points at the inner scope's object. Its deleter looks at the
      // folder first and only then releases the inner scope, so changes made during the entry are
      // seen while depth_ still counts it.
      return std::shared_ptr<void>(inner.get(), [this, inner](void*) mutable {
        std::lock_guard lock(mutex_);
        Look();
        inner.reset();
        --depth_;
      });
    };
  }

  // The last look, once the work is done.
  void Finish() {
    std::lock_guard lock(mutex_);
    Look();
  }

  int entered() const { return entered_; }
  int as_user() const { return as_user_; }
  int changed_outside() const { return changed_outside_; }
  int changed_inside() const { return changed_inside_; }

 private:
  std::set<std::string> Read() const {
    std::set<std::string> now;
    for (const std::string& entry : test_support::FolderContents(folder_)) {
      // An entry "x.log=…" is kept as "x.log", so a log growing through its open handle is not
      // counted as a change. Only the log's presence is compared.
      const size_t log = entry.find(".log=");
      now.insert(log == std::string::npos ? entry : entry.substr(0, log + 4));
    }
    return now;
  }

  void Look() {
    std::set<std::string> now = Read();
    // A difference counts as inside when depth_ > 0 at the moment of the look. The entry looks
    // before raising depth_ and the exit before lowering it, so changes made between entries count
    // as outside.
    if (now != last_) ++(depth_ > 0 ? changed_inside_ : changed_outside_);
    last_ = std::move(now);
  }

  std::function<std::shared_ptr<void>()> installer_scope_;
  std::filesystem::path folder_;
  std::recursive_mutex mutex_;
  std::set<std::string> last_;
  int depth_ = 0, entered_ = 0, as_user_ = 0, changed_outside_ = 0, changed_inside_ = 0;
};

TEST(ReportSetup, TheLibrarysProfileIniAndLogWorkRunsWithTheUsersRights) {
  test_support::TestProduct product;
  TrovelConfig config;
  param::MakeTrovelConfig(config);
  ASSERT_TRUE(config.user_files_scope);
  // The user's roaming folder and the folder of the program, both the user's.
  const std::filesystem::path places = test_support::MakeTempFolder(L"report-user-places");
  const std::filesystem::path roaming = places / L"Roaming";
  const std::filesystem::path program = places / L"Downloads";
  std::filesystem::create_directories(roaming);
  std::filesystem::create_directories(program);
  WatchedUserScope watch(config.user_files_scope, places);
  // Every file step the library takes from here on goes through the watched scope.
  Trovel::SetUserFilesScope(watch.scope());

  // One network adapter and a processor brand give the identifier generator enough hardware to
  // make an identifier and write its profile below the roaming folder.
  ZRMacID::FakeHardware hardware;
  hardware.adapters = {{"{adapter}", 6, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}};
  hardware.cpu_brand = "Test CPU";
  ZRMacID::CSeqIDGenerator generator(hardware, roaming);
  ZRMacID::DeviceIdBytes id{};
  EXPECT_TRUE(generator.GenerateSeqID(id));

  const std::wstring key = L"USERSCOPE" + std::to_wstring(GetCurrentProcessId());
  Trovel::IniHold log_id_hold, seq_time_hold;
  const std::wstring log_id_file = Trovel::HoldIniPathIn(roaming.wstring(), L"TrovelConfig", key, log_id_hold);
  const std::wstring seq_time_file = Trovel::HoldIniPathIn(roaming.wstring(), L"TvConfig", key, seq_time_hold);
  ASSERT_FALSE(log_id_file.empty());
  ASSERT_FALSE(seq_time_file.empty());
  // A fresh INI yields log id "1", and the absent seq_time timestamp yields the default "0".
  EXPECT_EQ(Trovel::NextLogIdIn(log_id_file, L"probe.exe"), L"1");
  EXPECT_EQ(Trovel::IniConfigStore::Instance().Get(seq_time_file, L"seq_time", L"timestamp", L"0"), L"0");
  Trovel::IniConfigStore::Instance().Flush();

  {
    Trovel::Logger logger(program.wstring());
    logger.Start();
    logger.Log(Trovel::kLogInfo, "a.cpp", "F", 1, 7, L"a line of the library's log");
    ASSERT_TRUE(logger.Close(5000));
  }
  // Releasing the holds and removing the scope before Finish lets the last look compare against
  // the state the work left behind.
  log_id_hold = {};
  seq_time_hold = {};
  Trovel::SetUserFilesScope({});
  watch.Finish();

  EXPECT_TRUE(std::filesystem::is_regular_file(roaming / L"Morvale" / L"trovel" / L"GlobalMgr.db"));
  EXPECT_TRUE(std::filesystem::is_regular_file(roaming / L"Morvale" / L"TrovelConfig" / (key + L".ini")));
  EXPECT_TRUE(std::filesystem::is_regular_file(roaming / L"Morvale" / L"TvConfig" / (key + L".ini")));
  EXPECT_TRUE(std::filesystem::is_regular_file(program / L"trovel_report.log"));
  // Profile, two INI holds, the INI read, three flushes, the log's opening.
  EXPECT_GE(watch.entered(), 8);
  EXPECT_EQ(watch.as_user(), watch.entered());
  EXPECT_GT(watch.changed_inside(), 0);
  EXPECT_EQ(watch.changed_outside(), 0) << "every file and folder was made and written in the user's rights";
  EXPECT_FALSE(ThreadActsAsUser());
  std::error_code ignored;
  std::filesystem::remove_all(places, ignored);
}

TEST(ReportSetup, TheStaticParametersAreMadeOnceTheLibraryHasTheUsersScope) {
  // The static parameters ask for the device identifier, whose profile the
  // library works on in the scope that the set-up hands it.
  TrovelConfig config;
  config.app_key = "STATICSCOPE" + std::to_string(GetCurrentProcessId());
  // With storage off and a short stop timeout, Init and UninitSDK make no event store. The
  // counting scope returns a dummy object, so entering it yields a non-empty handle.
  config.enable_storage = false;
  config.stop_timeout_ms = 100;
  int entered = 0;
  config.user_files_scope = [&] {
    ++entered;
    return std::make_shared<int>(0);
  };
  bool scope_given = false;
  const auto make_static_params = [&] {
    // The factory runs inside Init after InitSDK, so the library already holds the configured
    // scope here.
    scope_given = static_cast<bool>(Trovel::EnterUserFilesScope());
    return pellora_report::ReportParams{{"static", "1"}};
  };
  pellora_report::Reporter::Instance().Init(config, make_static_params, {});
  pellora_report::Reporter::Instance().StopWorker();
  TrovelClient::UninitSDK();
  EXPECT_TRUE(scope_given);
  // One entry is the factory's own. The rest were made by the library while fixing its INI paths
  // during set-up.
  EXPECT_GT(entered, 1) << "the INI paths were fixed in it as well";
  EXPECT_EQ(TrovelClient::common_params().at("static"), "1");
  wchar_t roaming[MAX_PATH] = {};
  // The library wrote its two INI files, named after the app key, below the real roaming folder;
  // they are removed here.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming))) {
    const std::wstring key(config.app_key.begin(), config.app_key.end());
    std::error_code ignored;
    for (const wchar_t* folder : {L"TrovelConfig", L"TvConfig"}) {
      std::filesystem::remove(std::filesystem::path(roaming) / L"Morvale" / folder / (key + L".ini"), ignored);
    }
  }
}

// The set-up that the start-up runs, in a copy of a host program of its
// own: the library gets its scope before anything asks for the device
// identifier, so the identifier's profile is made (below the roaming folder
// the settings name, which held nothing before) and the run's identifier is
// the one it keeps. Asked for before the scope, the identifier would come
// from the hardware alone and no profile would be made.
TEST(ReportSetup, TheStartUpsSetUpWorksOnTheProfileFirstInTheUsersScope) {
  // The set-up runs in a child process, a copy of a probe program, given an empty roaming folder
  // and a result file. The child reports what it saw as JSON, and exit code 0 is required.
  const std::filesystem::path folder = test_support::MakeTempFolder(L"report-setup-probe");
  const std::filesystem::path roaming = folder / L"Roaming";
  std::filesystem::create_directories(roaming);
  const std::filesystem::path probe = folder / L"report_setup_probe.exe";
  std::filesystem::copy_file(test_support::ExeFolder() / L"report_setup_probe.exe", probe);
  const std::filesystem::path result_file = folder / L"result.json";
  const test_support::ChildResult run = test_support::RunChild(
      L"\"" + probe.wstring() + L"\" \"" + roaming.wstring() + L"\" \"" + result_file.wstring() + L"\"", {}, 60000);
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.exit_code, 0u);
  const nlohmann::json result = nlohmann::json::parse(test_support::ReadFileBytes(result_file), nullptr, false);
  ASSERT_TRUE(result.is_object());
  EXPECT_TRUE(result.value("roaming_empty_before", false));
  const std::string device_id = result.value("device_id", "");
  // The device identifier is 32 lowercase hex digits. The library's common parameters carry the
  // same one.
  EXPECT_TRUE(std::regex_match(device_id, std::regex("[0-9a-f]{32}"))) << device_id;
  EXPECT_EQ(result.value("common_device_id", ""), device_id);
  // The profile line config1=<identifier> shows that the profile was written in the scope and
  // keeps the run's identifier.
  EXPECT_NE(result.value("profile", "").find("config1=" + device_id), std::string::npos)
      << "the profile was made in the scope and keeps the run's identifier: " << result.value("profile", "");
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

TEST(ReportSetup, PhysicalMemoryIsCutFromTheInstalledSizeOrRoundedUpFromTheTotal) {
  struct Case {
    std::optional<uint64_t> installed_kb;
    uint64_t total_bytes;
    int64_t gb;
  };
  constexpr uint64_t kGiB = 1ull << 30;
  // 16 << 20 KiB is exactly 16 GiB, so 16 whatever the total. One KiB less is cut down to 15.
  // Without an installed size, 15.7 GiB rounds up to 16. An installed 0 counts as absent, so
  // exactly 8 GiB gives 8, one byte more gives 9, and nothing at all gives 0.
  const Case cases[] = {
      {16ull << 20, 15 * kGiB, 16},
      {(16ull << 20) - 1, 15 * kGiB, 15},
      {std::nullopt, 15 * kGiB + kGiB * 7 / 10, 16},
      {0, 8 * kGiB, 8},
      {std::nullopt, 8 * kGiB + 1, 9},
      {std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(param::PhysicalMemoryGb(c.installed_kb, c.total_bytes), c.gb)
        << c.installed_kb.value_or(0) << " " << c.total_bytes;
  }
}

TEST(ReportSetup, TheBackgroundProbeRecordsTheVirtualisationStateAsTheMachineAllows) {
  struct Case {
    bool windows7;
    int hyper_v, cpu_support;
    bool firmware;
    std::optional<int64_t> hyperv_state;
    std::optional<int> vt_state;
  };
  // Windows 7 records nothing. Hyper-V on gives 1 for both states, whatever the processor and
  // firmware. With Hyper-V off, a vendor that is neither Intel nor AMD leaves VtState absent.
  // Processor support with the firmware switch on gives 1; lacking either gives 0.
  const Case cases[] = {
      {true, 1, 1, true, std::nullopt, std::nullopt},
      {false, 1, 0, false, 1, 1},
      {false, 0, -1, true, 0, std::nullopt},
      {false, 0, 1, true, 0, 1},
      {false, 0, 1, false, 0, 0},
      {false, 0, 0, true, 0, 0},
  };
  for (const Case& c : cases) {
    const auto record = param::DecideVirtualizationRecord(c.windows7, c.hyper_v, c.cpu_support, c.firmware);
    EXPECT_EQ(record.hyperv_state, c.hyperv_state) << c.windows7 << c.hyper_v << c.cpu_support << c.firmware;
    EXPECT_EQ(record.vt_state, c.vt_state) << c.windows7 << c.hyper_v << c.cpu_support << c.firmware;
  }
}

TEST(ReportSetup, StoredIdentifierValuesAreDecipheredWithTheDeviceIdentifier) {
  test_support::TestProduct product;
  const std::wstring env = MultiInst::Instance().GetEnvKey();
  const std::string key = TrovelClient::TrovelDeviceId();
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(param::GetOaid(1), "") << "absent";
  // Not Base64, so deciphering fails and kind 1 stays "".
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, env, L"VWiDioa", L"not*base64!");
  EXPECT_EQ(param::GetOaid(1), "") << "bad Base64";
  // Sealed with XXTEA and Base64 under the device identifier, this value is the one kind 2 must
  // read back as plain text.
  const std::string sealed = XxteaEncryptBase64("pc-oaid-7", key);
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, env, L"VPoDioa", std::wstring(sealed.begin(), sealed.end()));
  EXPECT_EQ(param::GetOaid(2), "pc-oaid-7");
  const std::string other_key = XxteaEncryptBase64("pc-oaid-7", "another-key-0000");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, env, L"VMoDioa", std::wstring(other_key.begin(), other_key.end()));
  // Sealed under another key, kind 3 must not give back the plain text.
  EXPECT_NE(param::GetOaid(3), "pc-oaid-7") << "sealed with another key";
  // Kind 5 lies outside 1 to 4 and yields "".
  EXPECT_EQ(param::GetOaid(5), "");
}

TEST(ReportSetup, StaticParametersCarryEveryKey) {
  test_support::TestProduct product;
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"InstallSource", L"mini_installer");
  // A preset biz_id shows that InitStaticParams overwrites keys already in the map.
  pellora_report::ReportParams params{{"biz_id", "overwritten"}};
  param::InitStaticParams(params);

  // Exactly these 23 keys are expected; the set comparison fails on a missing key and on an extra
  // one.
  const std::set<std::string> expected = {
      "architecture", "architecture_machine", "biz_id", "cpu_core_number", "logic_cpu_core_number",
      "windows_manufacturer", "locale", "system_type", "system_version", "physical_memory", "session_id",
      "install_source", "cpu_vendor", "cpu_model", "laptop", "ac_status", "power_strategy", "opengl_demo_enable",
      "image_type", "win_oaid", "mobile_oaid", "pc_oaid", "pc_old_oaid"};
  std::set<std::string> keys;
  for (const auto& [key, value] : params) keys.insert(key);
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(params["biz_id"], "Pellora");
  EXPECT_EQ(params["system_type"], "windows");
  EXPECT_EQ(params["install_source"], "mini_installer");
  EXPECT_EQ(params["power_strategy"], "0");
  EXPECT_EQ(params["image_type"], "-1") << "no image files";
  EXPECT_GT(std::stoi(params["physical_memory"]), 0);
  EXPECT_GT(std::stoi(params["logic_cpu_core_number"]), 0);
  // A GUID of 36 hex digits and dashes, braces allowed. The second call must make a new one.
  EXPECT_TRUE(std::regex_match(params["session_id"], std::regex(R"(\{?[0-9A-Fa-f-]{36}\}?)"))) << params["session_id"];
  EXPECT_TRUE(std::set<std::string>({"Intel", "AMD", "Other", "Unknown"}).contains(params["cpu_vendor"]));
  pellora_report::ReportParams second;
  param::InitStaticParams(second);
  EXPECT_NE(second["session_id"], params["session_id"]) << "a new session for each set-up";
}

TEST(ReportGetters, TheInstructionSumReadsLeafSevenOnlyWhenReported) {
  // In the expected sums, AVX adds 1 and AVX2 adds 10, while AES and MOVBE together add 1100.
  constexpr uint32_t kAvx = 1u << 28, kAes = 1u << 25, kMovbe = 1u << 22, kAvx2 = 1u << 5;
  struct Case {
    uint32_t max_leaf, leaf1_ecx, leaf7_ebx, sum;
  };
  const Case cases[] = {
      {13, kAvx | kAes | kMovbe, 0, 1101},
      {13, kAvx | kAes | kMovbe, kAvx2, 1111},
      {13, 0, kAvx2, 10},
      {6, kAvx, kAvx2, 1},  // leaf 7 not reported: its bits are not read
      {0, kAvx, kAvx2, 0},
  };
  for (const Case& c : cases) {
    std::set<uint32_t> asked;
    const auto reader = [&](uint32_t leaf) {
      asked.insert(leaf);
      CpuidRegisters r;
      if (leaf == 0) r.eax = c.max_leaf;
      if (leaf == 1) r.ecx = c.leaf1_ecx;
      if (leaf == 7) r.ebx = c.leaf7_ebx;
      return r;
    };
    EXPECT_EQ(param::CpuSpecialInstructionFrom(reader), c.sum) << c.max_leaf;
    // Leaf 7 is read only when leaf 0 reports a maximum leaf of 7 or more.
    EXPECT_EQ(asked.contains(7), c.max_leaf >= 7) << c.max_leaf;
  }
}

TEST(ReportGetters, ScreenAndMemoryTexts) {
  // A stored text is used as it is. Otherwise the DPI over 96 is written with two decimals: 120
  // gives 1.25, and no DPI gives 0.00.
  EXPECT_EQ(param::DpiText("144", 96), "144");
  EXPECT_EQ(param::DpiText("", 120), "1.25");
  EXPECT_EQ(param::DpiText("", 96), "1.00");
  EXPECT_EQ(param::DpiText("", std::nullopt), "0.00");
  // The expected 15.5 matches the diagonal of 344 by 194 (about 394.9) divided by 25.4, about
  // 15.55, written with one decimal.
  EXPECT_EQ(param::ScreenInchText(344, 194), "15.5");
  EXPECT_EQ(param::ScreenInchText(0, 0), "0.0");
  EXPECT_EQ(param::MemoryAvailText(6144ull << 20), "6144MB");
  EXPECT_EQ(param::MemoryAvailText(std::nullopt), "DEFAULT_VALUE");
  // -2 gives an empty text, while -1 and 1 are written as numbers.
  EXPECT_EQ(param::StateText(-2), "");
  EXPECT_EQ(param::StateText(-1), "-1");
  EXPECT_EQ(param::StateText(1), "1");
}

TEST(ReportGetters, TheGetterMapReadsTheProductsValuesAtEachCall) {
  test_support::TestProduct product;
  param::ParamGetterMap getters{{"region", [] { return std::string("replaced"); }}};
  // InitVolatileParams replaces the "region" getter given here and leaves 40 getters in all.
  param::InitVolatileParams(getters);

  EXPECT_EQ(getters.size(), 40u);
  EXPECT_EQ(Call(getters, "region"), "CN");
  EXPECT_EQ(Call(getters, "hyperv_enable"), "") << "never written";
  EXPECT_EQ(Call(getters, "vt_enable"), "");
  EXPECT_EQ(Call(getters, "client_type"), "");
  EXPECT_EQ(Call(getters, "media_channel"), "2000");
  EXPECT_EQ(Call(getters, "is_system_tray_mode"), "-1");
  EXPECT_EQ(Call(getters, "image_boot_count"), "0");
  EXPECT_EQ(Call(getters, "guid"), TrovelClient::TrovelDeviceId());
  EXPECT_EQ(Call(getters, "nolv40"), "");
  EXPECT_EQ(Call(getters, "nolv32"), "");
  EXPECT_EQ(Call(getters, "v36"), "") << "no identifier library installed";
  EXPECT_TRUE(std::regex_match(Call(getters, "resolution"), std::regex(R"(\d+x\d+)")));
  EXPECT_TRUE(std::regex_match(Call(getters, "memory_avail_phys"), std::regex(R"(\d+MB)")));
  EXPECT_TRUE(std::regex_match(Call(getters, "dpi"), std::regex(R"(\d+\.\d\d)")));
  EXPECT_TRUE(std::regex_match(Call(getters, "cpu_special_instruction"), std::regex(R"([01]{1,4})")));

  const std::wstring application = MultiInst::Instance().GetRegKey(ProductType::kApplication);
  // These values are written after the map was built. The getters below must show them, because
  // each call reads the registry again.
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"HyperVState", 0);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"VtState", -1);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, ProductKey(), L"ChannelId", -5);
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, ProductKey(), L"ClientType", 3);
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, application, L"CurrentDpi", L"144");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, application, L"Version", L"5.2.0.1");
  EXPECT_EQ(Call(getters, "hyperv_enable"), "0");
  EXPECT_EQ(Call(getters, "vt_enable"), "-1");
  // ChannelId -5 is read as an unsigned 32-bit number: 2^32 - 5 = 4294967291.
  EXPECT_EQ(Call(getters, "media_channel"), "4294967291") << "unsigned";
  EXPECT_EQ(Call(getters, "client_type"), "3");
  EXPECT_EQ(Call(getters, "dpi"), "144");
  EXPECT_EQ(Call(getters, "pellora_version"), "5.2.0.1");
}

TEST(ReportGetters, TheNolvSwitchTakesTheStoredNolvValuesInsteadOfTheVeskoOnes) {
  param::ParamGetterMap getters;
  // With the switch on, the four getters read the stored nolv values, empty here, instead of the
  // device identifier.
  param::InitVeskoNolvGuid(getters, true);
  ASSERT_EQ(getters.size(), 4u);
  EXPECT_EQ(Call(getters, "guid"), "");
  EXPECT_EQ(Call(getters, "v36"), "");
  param::ParamGetterMap morvale;
  param::InitVeskoNolvGuid(morvale);
  EXPECT_EQ(Call(morvale, "guid"), TrovelClient::TrovelDeviceId());
}
