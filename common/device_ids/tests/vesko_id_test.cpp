/*
 * Checks GetVeskoQ36 and the process-wide Vesko loader: the configuration of each initialisation
 * try, keeping the first identifier, retrying while the library or its record is missing, and
 * ignoring a library beside the running program.
 */
#include "common/device_ids/vesko_id.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/device_ids/tests/fake_vesko_library.h"
#include "common/device_ids/vesko_sdk_loader.h"
#include "report/trovel_client.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

// Each test runs in a process of its own, so each meets the process-wide
// instance fresh.
namespace {

using test_support::FakeVesko;
using test_support::SetRecord;

TEST(VeskoId, FirstTrySendsTheDeviceIdentifierAndKeepsTheValue) {
  test_support::TestProduct product;
  FakeVesko fake(test_support::ProductLibraryFolder());
  SetRecord(fake.control().b_record, "0123456789abcdef0123456789abcdef0123");

  EXPECT_EQ(GetVeskoQ36(), "0123456789abcdef0123456789abcdef0123");
  const FakeVeskoControl& seen = fake.control();
  EXPECT_EQ(seen.a1_calls, 1);
  EXPECT_STREQ(seen.a1_app_key, kVeskoAppKey);
  // The first try sends the device identifier as JSON "GUID" with the flag set.
  EXPECT_EQ(std::string(seen.a1_config), "{\"GUID\":\"" + TrovelClient::TrovelDeviceId() + "\"}");
  EXPECT_TRUE(seen.a1_flag);
  EXPECT_STREQ(seen.b_app_key, kVeskoAppKey);

  // Kept: neither the initialisation nor "b" is asked again.
  SetRecord(fake.control().b_record, "changed");
  EXPECT_EQ(GetVeskoQ36(), "0123456789abcdef0123456789abcdef0123");
  EXPECT_EQ(seen.a1_calls, 1);
  EXPECT_EQ(seen.b_calls, 1);
}

TEST(VeskoId, SecondTryReusesTheLoadedLibraryWithNoConfigurationAndFlagClear) {
  test_support::TestProduct product;
  FakeVesko fake(test_support::ProductLibraryFolder());
  // One refusal makes GetVeskoQ36 fall through to its second try.
  fake.control().a1_refusals = 1;
  SetRecord(fake.control().b_record, "second-try-id");

  EXPECT_EQ(GetVeskoQ36(), "second-try-id");
  EXPECT_EQ(fake.control().a1_calls, 2);
  EXPECT_STREQ(fake.control().a1_config, "");
  EXPECT_FALSE(fake.control().a1_flag);
  // The retry uses the module that the first try already loaded.
  EXPECT_EQ(VeskoSdk().module(), fake.module());
}

TEST(VeskoId, WithoutTheLibraryEveryCallGivesEmptyAndTriesAgain) {
  test_support::TestProduct product;
  EXPECT_FALSE(InitVeskoSdk());
  EXPECT_EQ(GetVeskoQ36(), "");

  // The library appears: the next call loads and initialises it.
  FakeVesko fake(test_support::ProductLibraryFolder());
  // b fails, so initialisation succeeds but no identifier is read.
  fake.control().b_result = 1;
  EXPECT_EQ(GetVeskoQ36(), "") << "initialised, but no identifier yet";
  EXPECT_TRUE(InitVeskoSdk());
  EXPECT_EQ(fake.control().a1_calls, 1);

  fake.control().b_result = 0;
  SetRecord(fake.control().b_record, "late-id");
  EXPECT_EQ(GetVeskoQ36(), "late-id");
  // The empty answer was not kept, so b is asked again on this call.
  EXPECT_EQ(fake.control().b_calls, 2);
}

TEST(VeskoId, TheRunningInstallersFolderIsNeverSearched) {
  test_support::TestProduct product;
  const std::filesystem::path planted = test_support::ExeFolder() / L"vesko.dll";
  {
    // A library beside the running program is ignored.
    FakeVesko beside(test_support::ExeFolder());
    SetRecord(beside.control().b_record, "planted");
    // The library beside the program is not loaded, so a1 never runs and the loader holds no
    // module.
    EXPECT_EQ(GetVeskoQ36(), "");
    EXPECT_EQ(beside.control().a1_calls, 0);
    EXPECT_EQ(VeskoSdk().module(), nullptr);
  }
  // Removed only after the inner scope freed the module, because Windows will not delete a loaded
  // DLL.
  std::filesystem::remove(planted);
}

}  // namespace
