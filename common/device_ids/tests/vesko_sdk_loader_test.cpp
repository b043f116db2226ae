#include "common/device_ids/vesko_sdk_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "common/device_ids/tests/fake_vesko_library.h"
#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

using test_support::FakeVesko;
using test_support::SetRecord;

using StandIn = std::unique_ptr<FakeVesko>;

// What the folder handed to the loader holds, and the folder itself.
struct LoadCase {
  // Shown by SCOPED_TRACE for each case.
  const char* name;
  // Fills the scratch folder or the product's; nullopt stands for the null
  // folder. A stand-in it sets up stays loaded through `fake`.
  std::function<std::optional<std::wstring>(const fs::path& scratch, StandIn& fake)> prepare;
  // Expected result of Init.
  int code;
  // Whether the loader still holds a module afterwards; for example, true when a1 is missing or
  // refuses.
  bool loaded;
};

TEST(VeskoSdkLoader, InitialisationResultCodes) {
  // The empty folder means the product folder, and a relative InstallPath under the product's
  // HKEY_LOCAL_MACHINE key is rejected. A file that is not a DLL fails to load, and a copy without
  // a1 stays loaded but cannot be initialised. A trailing backslash on the folder is accepted.
  const LoadCase cases[] = {
      {"null folder", [](const fs::path&, StandIn&) { return std::nullopt; }, kVeskoSdkNoFolder, false},
      {"empty folder is the product folder",
       [](const fs::path&, StandIn& fake) {
         fake = std::make_unique<FakeVesko>(test_support::ProductLibraryFolder());
         return std::wstring();
       },
       kVeskoSdkOk, true},
      {"empty folder, product folder not a full path",
       [](const fs::path&, StandIn&) {
         RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().product_key(), L"InstallPath",
                        L"relative\\x");
         return std::wstring();
       },
       kVeskoSdkProductFolderNotFull, false},
      {"empty folder without the library", [](const fs::path&, StandIn&) { return std::wstring(); },
       kVeskoSdkNoLibraryFile, false},
      {"missing file", [](const fs::path& scratch, StandIn&) { return scratch.wstring(); }, kVeskoSdkNoLibraryFile,
       false},
      {"not a DLL",
       [](const fs::path& scratch, StandIn&) {
         std::ofstream(scratch / L"vesko.dll") << "not a library";
         return scratch.wstring();
       },
       kVeskoSdkNotLoadable, false},
      {"no a1",
       [](const fs::path& scratch, StandIn&) {
         fs::copy_file(test_support::BuiltFakeVesko(false), scratch / L"vesko.dll");
         return scratch.wstring() + L"\\";
       },
       kVeskoSdkNoInitExport, true},
      {"a1 refuses",
       [](const fs::path& scratch, StandIn& fake) {
         fake = std::make_unique<FakeVesko>(scratch);
         fake->control().a1_refusals = 1;
         return scratch.wstring();
       },
       kVeskoSdkInitRefused, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own test product and scratch folder.
    test_support::TestProduct product;
    const fs::path scratch = test_support::MakeTempFolder(L"vesko");
    StandIn fake;
    const std::optional<std::wstring> folder = c.prepare(scratch, fake);
    VeskoSdkLoader loader;
    // nullopt is passed as a null folder.
    EXPECT_EQ(loader.Init("key", {}, false, folder ? folder->c_str() : nullptr), c.code);
    // Ready only after a successful initialisation.
    EXPECT_EQ(loader.ready(), c.code == kVeskoSdkOk);
    EXPECT_EQ(loader.module() != nullptr, c.loaded);
    // Loading the same file again gives the module the test already loaded.
    if (fake) EXPECT_EQ(loader.module(), fake->module());
  }
}

TEST(VeskoSdkLoader, PassesTheKeyAnEmptyConfigurationAsEmptyTextAndTheFlag) {
  const fs::path folder = test_support::MakeTempFolder(L"vesko");
  FakeVesko fake(folder);
  VeskoSdkLoader loader;
  ASSERT_EQ(loader.Init("app-key", {}, true, folder.c_str()), kVeskoSdkOk);
  const FakeVeskoControl& seen = fake.control();
  EXPECT_STREQ(seen.a1_app_key, "app-key");
  // a1 gets a zero pointer-sized value and two empty texts besides the key, the configuration and
  // the flag.
  EXPECT_EQ(seen.a1_zero, 0);
  EXPECT_TRUE(seen.a1_empty_texts);
  EXPECT_STREQ(seen.a1_config, "") << "an empty map is sent as the empty text, not {}";
  EXPECT_TRUE(seen.a1_flag);
  EXPECT_EQ(loader.module(), fake.module());
}

TEST(VeskoSdkLoader, ARefusedInitialisationIsRetriedWithoutLoadingAgain) {
  const fs::path folder = test_support::MakeTempFolder(L"vesko");
  FakeVesko fake(folder);
  fake.control().a1_refusals = 1;
  VeskoSdkLoader loader;
  // The configuration map is sent as JSON, with the value escaped.
  EXPECT_EQ(loader.Init("k", {{"GUID", "a\"b"}}, true, folder.c_str()), kVeskoSdkInitRefused);
  EXPECT_STREQ(fake.control().a1_config, "{\"GUID\":\"a\\\"b\"}");
  const HMODULE first = loader.module();
  ASSERT_EQ(first, fake.module());

  // The library stays loaded: a retry from a folder without it still reaches "a1".
  const fs::path empty = test_support::MakeTempFolder(L"vesko-empty");
  // This folder has no library, yet Init succeeds: the module kept from the refused try is reused.
  EXPECT_EQ(loader.Init("k", {}, false, empty.c_str()), kVeskoSdkOk);
  EXPECT_EQ(fake.control().a1_calls, 2);
  EXPECT_FALSE(fake.control().a1_flag);
  EXPECT_EQ(loader.module(), first);
  EXPECT_TRUE(loader.ready());

  // Once initialised, later calls answer at once, whatever the folder.
  EXPECT_EQ(loader.Init("other", {}, true, nullptr), kVeskoSdkOk);
  EXPECT_EQ(fake.control().a1_calls, 2);
  EXPECT_EQ(loader.module(), first);
}

TEST(VeskoSdkLoader, AFailedLoadLetsALaterInitialisationLoadFromAnotherFolder) {
  VeskoSdkLoader loader;
  const fs::path empty = test_support::MakeTempFolder(L"vesko-empty");
  // A failed load leaves no module, so the next Init searches its own folder afresh.
  EXPECT_EQ(loader.Init("k", {}, true, empty.c_str()), kVeskoSdkNoLibraryFile);
  const fs::path folder = test_support::MakeTempFolder(L"vesko");
  FakeVesko fake(folder);
  EXPECT_EQ(loader.Init("k", {}, true, folder.c_str()), kVeskoSdkOk);
  EXPECT_EQ(loader.module(), fake.module());
}

TEST(VeskoSdkLoader, AsksBWhileTheRecordIsEmptyAndNeverOnceFilled) {
  const fs::path folder = test_support::MakeTempFolder(L"vesko");
  FakeVesko fake(folder);
  FakeVeskoControl& control = fake.control();
  VeskoSdkLoader loader;

  EXPECT_EQ(loader.Read()[0], 0) << "not ready: nothing is asked";
  EXPECT_EQ(control.b_calls, 0);
  ASSERT_EQ(loader.Init("read-key", {}, true, folder.c_str()), kVeskoSdkOk);

  control.b_result = 5;
  SetRecord(control.b_record, "ignored");
  EXPECT_EQ(loader.Read()[0], 0) << "a failed b leaves the record empty";
  control.b_result = 0;
  SetRecord(control.b_record, "", "second-only");
  // A record with only a second field still counts as empty, so b is asked again.
  EXPECT_EQ(VeskoFirstField(loader.Read()), "") << "no first field counts as empty";
  EXPECT_EQ(control.b_calls, 2);
  EXPECT_STREQ(control.b_app_key, "read-key");
  EXPECT_EQ(control.b_size, 70);

  SetRecord(control.b_record, "first-identifier", "second-identifier");
  VeskoRecord record = loader.Read();
  EXPECT_EQ(VeskoFirstField(record), "first-identifier");
  EXPECT_EQ(VeskoSecondField(record), "second-identifier");
  EXPECT_EQ(control.b_calls, 3);

  SetRecord(control.b_record, "changed");
  record = loader.Read();
  // Once the first field is filled, Read answers from its own copy and b is not called.
  EXPECT_EQ(VeskoFirstField(record), "first-identifier") << "fixed once filled";
  EXPECT_EQ(control.b_calls, 3);
}

TEST(VeskoSdkLoader, RecordFieldsStopAtTheirLastCharacter) {
  VeskoRecord record;
  record.fill('x');
  // With no terminators, the fields are cut at 36 and 32 characters.
  EXPECT_EQ(VeskoFirstField(record), std::string(36, 'x'));
  EXPECT_EQ(VeskoSecondField(record), std::string(32, 'x'));
}

TEST(VeskoSdkLoader, RequestsAnAnswerThroughCOnlyWhenReady) {
  // A static, because the lambda must have no captures to pass as a plain function pointer.
  static std::string delivered;
  const auto callback = [](const char* record) { delivered = VeskoFirstField(record); };
  const fs::path folder = test_support::MakeTempFolder(L"vesko");
  FakeVesko fake(folder);
  VeskoSdkLoader loader;
  // Not ready: c is not asked and the request reports false.
  EXPECT_FALSE(loader.RequestAsync(callback));
  ASSERT_EQ(loader.Init("async-key", {}, true, folder.c_str()), kVeskoSdkOk);
  SetRecord(fake.control().c_record, "later");
  EXPECT_TRUE(loader.RequestAsync(callback));
  EXPECT_STREQ(fake.control().c_app_key, "async-key");
  fake.Answer();
  // Answer waits for the delivery, so the value is set by this point.
  EXPECT_EQ(delivered, "later");
}

}  // namespace
