/*
 * Checks how channels are made from ids, that they take the settings' application key, and that
 * the Morvale channel's VeskoNolv reads the Vesko record rather than stored Nolv values and logs
 * its decision once.
 */
#include "common/device_ids/nolv_channel.h"

#include <gtest/gtest.h>

#include "common/device_ids/nolv_helper.h"
#include "common/device_ids/nolv_sdk_settings.h"
#include "common/device_ids/tests/fake_vesko_library.h"
#include "common/device_ids/vesko_nolv.h"
#include "foundation/registry.h"
#include "report/trovel_client.h"
#include "tests/support/test_product.h"

namespace {

using sdk_channel::NolvChannelInterface;

// Lookup ignores letter case, but the made channel reports its own spelling; Morvale is type 1 and
// 360 is type 0, while unknown or empty ids give null.
TEST(NolvChannel, RegistryMakesBothChannelsAndIgnoresLetterCase) {
  const struct {
    const char* id;
    const char* made_id;  // nullptr: not registered
    int type;
  } cases[] = {
      {"Morvale", "Morvale", 1}, {"360", "360", 0},       {"MORVALE", "Morvale", 1},
      {"morvale", "Morvale", 1}, {"Unknown", nullptr, 0}, {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto channel = NolvChannelInterface::createInterfaceFromId(c.id);
    if (!c.made_id) {
      EXPECT_EQ(channel, nullptr);
      continue;
    }
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->getId(), c.made_id);
    EXPECT_EQ(channel->getConfig().type, c.type);
    EXPECT_EQ(channel->getConfig().app_key, "") << "the settings hold no key";
  }
}

TEST(NolvChannel, AnUnregisteredIdFallsBackToTheMorvaleChannel) {
  EXPECT_EQ(sdk_channel::MakeChannel("Unknown")->getId(), "Morvale");
  EXPECT_EQ(sdk_channel::MakeChannel("360")->getId(), "360");
  // With the default settings the process channel is Morvale, and it is made only once.
  EXPECT_EQ(sdk_channel::GetNolvChannel()->getId(), "Morvale");
  EXPECT_EQ(sdk_channel::GetNolvChannel(), sdk_channel::GetNolvChannel()) << "made once";
}

TEST(NolvChannel, ChannelsTakeTheSettingsApplicationKey) {
  NolvSdkSettings::Instance()->app_key = "channel-key";
  EXPECT_EQ(sdk_channel::GetNolvChannel()->getConfig().app_key, "channel-key");
  // A reset key reads as "" through the channel.
  NolvSdkSettings::Instance()->app_key.reset();
  EXPECT_EQ(sdk_channel::MakeChannel("360")->getConfig().app_key, "");
}

TEST(VeskoNolv, TheMorvaleChannelGivesTheVeskoAndDeviceIdentifiersAndLogsOnce) {
  test_support::LogCapture log;
  test_support::TestProduct product;
  test_support::FakeVesko fake(test_support::ProductLibraryFolder());
  test_support::SetRecord(fake.control().b_record, "vesko-of-this-machine");
  // Stored Nolv values are not what this channel reads.
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, product.key(), nolv_helper::EncryptedNolv40ValueName(), L"stored40");

  // Asked twice so that the log check below can show the decision is logged only once.
  EXPECT_FALSE(vesko_nolv::VeskoNolv::isNolv());
  EXPECT_FALSE(vesko_nolv::VeskoNolv::isNolv());
  EXPECT_EQ(vesko_nolv::VeskoNolv::getVesko(), "vesko-of-this-machine");
  // The GUID is the process device identifier, not a library value.
  EXPECT_EQ(vesko_nolv::VeskoNolv::getGuid(), TrovelClient::TrovelDeviceId());

  const std::string text = log.StopAndRead();
  const std::string line = "[vesko_nolv::VeskoNolv::isNolv]process \"";
  const size_t first = text.find(line);
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "logged once";
  // The line names the running program and channel type 1.
  EXPECT_NE(text.find("device_ids_test.exe\" isNolv: false, sdk_channel: 1", first), std::string::npos) << text;
}

}  // namespace
