#include "common/device_ids/nolv_helper.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/device_ids/nolv_sdk_settings.h"
#include "common/device_ids/tests/fake_vesko_library.h"
#include "common/report/tests/report_collector.h"
#include "foundation/registry.h"
#include "tests/support/test_product.h"

// Each test runs in a process of its own: the helper's caches and the
// library's Nolv instance start fresh.
namespace {

using nolv_helper::INolvHelper;
using NolvData = INolvHelper::NolvData;
using test_support::FakeVesko;
using test_support::SetRecord;

// The channel passes this settings key to init; without a call the key stays empty and init fails.
void UseAppKey(const char* key) { NolvSdkSettings::Instance()->app_key = key; }

TEST(NolvHelper, WithoutAnAppKeyTheCallbackGetsEmptyValuesOnceOnAnotherThread) {
  test_support::TestProduct product;
  int calls = 0;
  DWORD thread = 0;
  // Non-empty start values show that the callback overwrote them with empties.
  NolvData got{"x", "y"};
  INolvHelper().getNolv([&](const NolvData& values) {
    ++calls;
    thread = GetCurrentThreadId();
    got = values;
  });
  EXPECT_EQ(calls, 1) << "called before getNolv returned";
  // The callback ran on the helper's short-lived thread, not this one.
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_EQ(got.nolv40, "");
  EXPECT_EQ(got.nolv32, "");
  EXPECT_FALSE(nolv_helper::init());
  INolvHelper().getNolv({});  // an empty callback does nothing
  const NolvData sync = INolvHelper().getNolvSync();
  // The sync path gives empties too, since init fails again.
  EXPECT_EQ(sync.nolv40 + sync.nolv32, "");
}

TEST(NolvHelper, OneAnswerServesEveryPendingCallbackOldestFirst) {
  test_support::TestProduct product;
  FakeVesko fake(test_support::ProductLibraryFolder());
  UseAppKey("nolv-key");
  SetRecord(fake.control().c_record, "n40-value", "n32-value");

  std::vector<std::string> order;
  INolvHelper().getNolv([&](const NolvData& v) { order.push_back("first " + v.nolv40 + " " + v.nolv32); });
  INolvHelper().getNolv([&](const NolvData& v) { order.push_back("second " + v.nolv40); });
  EXPECT_TRUE(order.empty()) << "the record is empty: the library answers later";
  // An empty record makes each call ask "c", so two requests are held while a1 ran once.
  EXPECT_EQ(fake.control().c_calls, 2);
  EXPECT_STREQ(fake.control().c_app_key, "nolv-key");
  EXPECT_EQ(fake.control().a1_calls, 1);
  EXPECT_STREQ(fake.control().a1_app_key, "nolv-key");

  fake.Answer();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "first n40-value n32-value");
  EXPECT_EQ(order[1], "second n40-value");
  EXPECT_TRUE(nolv_helper::HasNoPendingCallbacks());
}

TEST(NolvHelper, SyncKeepsTheFirstRecordAndThenServesTheValueCache) {
  test_support::TestProduct product;
  FakeVesko fake(test_support::ProductLibraryFolder());
  UseAppKey("nolv-key");
  SetRecord(fake.control().c_record, "cached40", "cached32");

  // The record is empty now; it is taken as it is, and a request starts.
  NolvData values = INolvHelper().getNolvSync();
  EXPECT_EQ(values.nolv40 + values.nolv32, "");
  // GetNolvCache queued StoreNolvCache and asked "c" once.
  EXPECT_EQ(fake.control().c_calls, 1);
  // While that request is pending no second one starts.
  values = INolvHelper().getNolvSync();
  EXPECT_EQ(values.nolv40 + values.nolv32, "");
  // A request is still queued, so GetNolvCache starts none.
  EXPECT_EQ(fake.control().c_calls, 1);

  // "b" delivers now, but the raw copy was taken once for good.
  SetRecord(fake.control().b_record, "late40", "late32");
  // Delivers c_record to StoreNolvCache, which fills value_cache.
  fake.Answer();
  values = INolvHelper().getNolvSync();
  // The raw copy stays empty, so the answer comes from value_cache, not from b's later record.
  EXPECT_EQ(values.nolv40, "cached40");
  EXPECT_EQ(values.nolv32, "cached32");
}

TEST(NolvHelper, PersistentProxyAnswersFromStoredValuesWithoutTheLibrary) {
  test_support::TestProduct product;
  ReportCollector reported;
  // Id 7 names the values the test writes below.
  NolvSdkSettings::Instance()->id = 7;
  EXPECT_EQ(nolv_helper::EncryptedNolv40ValueName(), L"encrypted_nolv40_7");
  EXPECT_EQ(nolv_helper::EncryptedNolv32ValueName(), L"encrypted_nolv32_7");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, product.key(), L"encrypted_nolv40_7", L"stored-40");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, product.key(), L"encrypted_nolv32_7", L"stored-32");

  const NolvData sync = nolv_helper::PersistentEncryptedNolvHelperProxy().getNolvSync();
  EXPECT_EQ(sync.nolv40, "stored-40");
  EXPECT_EQ(sync.nolv32, "stored-32");
  NolvData async;
  nolv_helper::PersistentEncryptedNolvHelperProxy().getNolv([&](const NolvData& v) { async = v; });
  EXPECT_EQ(async.nolv40, "stored-40");
  const NolvData persisted = nolv_helper::ReadPersistedNolv();
  EXPECT_EQ(persisted.nolv32, "stored-32");
  // Stored values answer without the library, which is absent here, and without any report.
  EXPECT_TRUE(reported.events().empty());
}

TEST(NolvHelper, EncryptionReportsTheRawValuesAndStoresEmptyTexts) {
  test_support::TestProduct product;
  FakeVesko fake(test_support::ProductLibraryFolder());
  UseAppKey("nolv-key");
  SetRecord(fake.control().b_record, "raw40", "raw32");
  ReportCollector reported;

  // Nothing is stored, so the base sync path reads b's record, and Encrypt reports raw40/raw32
  // with empty encrypted texts.
  const NolvData encrypted = nolv_helper::PersistentEncryptedNolvHelperProxy().getNolvSync();
  EXPECT_EQ(encrypted.nolv40 + encrypted.nolv32, "");
  const auto events = reported.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "pckro_sdk_nolv_encryption");
  const pellora_report::ReportParams expected = {
      {"raw_nolv32", "raw32"}, {"raw_nolv40", "raw40"}, {"encrypted_nolv32", ""}, {"encrypted_nolv40", ""}};
  EXPECT_EQ(events[0].params, expected);
  // Both stored values exist now, empty: they still count as not stored.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, product.key(), L"encrypted_nolv40_0", L"absent"), L"");
  nolv_helper::PersistentEncryptedNolvHelperProxy().getNolvSync();
  // Empty stored values fail BothPresent, so the second call reads and reports again.
  EXPECT_EQ(reported.events().size(), 2u);
}

}  // namespace
