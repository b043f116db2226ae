// The record of a fresh install's steps after the setups: what it keeps reads
// back, and a record that cannot be read is forgotten, never acted on.
#include "src/impl/post_setup_steps.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "foundation/registry.h"
#include "tests/support/test_product.h"

namespace {

constexpr wchar_t kRecordValue[] = L"PendingInstallSteps";

TEST(PendingPostSetupSteps, WhatIsRecordedReadsBackUntilItIsForgotten) {
  test_support::TestProduct product;
  EXPECT_FALSE(PendingPostSetupSteps().has_value()) << "a product installed by other means has no record";
  const PostSetupValues cases[] = {
      {.main_version = "3.0.95.0",
       .experiment_id = "exp-7",
       .client_type = 1,
       .engine_only = false,
       .auto_start = true},
      {.main_version = "1.0",
       .experiment_id = "",
       .client_type = std::nullopt,
       .engine_only = true,
       .auto_start = false},
  };
  for (const PostSetupValues& values : cases) {
    SCOPED_TRACE(values.main_version);
    ASSERT_TRUE(RecordPendingPostSetupSteps(values));
    const auto read = PendingPostSetupSteps();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->main_version, values.main_version);
    EXPECT_EQ(read->experiment_id, values.experiment_id);
    EXPECT_EQ(read->client_type, values.client_type);
    EXPECT_EQ(read->engine_only, values.engine_only);
    EXPECT_EQ(read->auto_start, values.auto_start);
  }
  ForgetPendingPostSetupSteps();
  EXPECT_FALSE(PendingPostSetupSteps().has_value());
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, L"<none>"), L"<none>");
}

TEST(PendingPostSetupSteps, ARecordThatCannotBeReadIsForgotten) {
  test_support::TestProduct product;
  const std::wstring valid_rest = LR"("experiment_id":"e","client_type":null,"engine_only":false,"auto_start":true})";
  const std::wstring cases[] = {
      L"not json",
      L"[]",
      LR"({"main_version":1,)" + valid_rest,
      LR"({"main_version":"1.0","experiment_id":"e","client_type":"1","engine_only":false,"auto_start":true})",
      LR"({"experiment_id":"e","client_type":null,"engine_only":false,"auto_start":true})",
      std::wstring(1000, L'[') + std::wstring(1000, L']'),
  };
  for (const std::wstring& text : cases) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, text));
    EXPECT_FALSE(PendingPostSetupSteps().has_value()) << text.size();
    EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue, L"<none>"), L"<none>");
  }
  // The same record whole is read.
  ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, product.key(), kRecordValue,
                             LR"({"main_version":"1.0",)" + valid_rest));
  EXPECT_TRUE(PendingPostSetupSteps().has_value());
}

}  // namespace
