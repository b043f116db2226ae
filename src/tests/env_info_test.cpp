// The environment record: its JSON form and what the builder fills from the
// product's settings and the machine.
#include "src/tool/env_info.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/text_encoding.h"
#include "report/trovel_client.h"
#include "src/tool/env_info_builder.h"
#include "tests/support/test_product.h"

using nlohmann::json;

TEST(EnvInfo, ADefaultRecordHasAllThirtyMembersWithTheirDefaults) {
  const json record = EnvInfo{};

  ASSERT_EQ(record.size(), 30u);
  for (const auto& [key, value] : record.items()) {
    SCOPED_TRACE(key);
    if (value.is_string()) {
      EXPECT_EQ(value, "");
    } else if (key == "client_type") {
      EXPECT_EQ(value, -1);
    } else if (key == "vt_state" || key == "hyperv_state") {
      EXPECT_EQ(value, -2);
    } else if (key == "is_support_hyperv") {
      EXPECT_EQ(value, 1);
    } else {
      EXPECT_EQ(value, 0);
    }
  }
  EXPECT_EQ(record.dump().rfind(R"({"architecture":"","architecture_machine":"","client_type":-1,)", 0), 0u);
  for (const char* unsigned_key : {"max_disk_size", "kro_install_time", "kro_open_time"}) {
    EXPECT_TRUE(record[unsigned_key].is_number_unsigned()) << unsigned_key;
  }
  EXPECT_TRUE(record["cpu_core_number"].is_number_integer());
  EXPECT_FALSE(record["cpu_core_number"].is_number_unsigned());
}

TEST(EnvInfo, LargeNumbersStayUnsignedAndTextThatIsNotUtf8IsReadInTheAnsiCodePage) {
  EnvInfo info;
  info.max_disk_size = (1ull << 63) + 5;
  EXPECT_NE(json(info).dump().find(R"("max_disk_size":9223372036854775813)"), std::string::npos);

  // Text from outside the installer: an identifier from the vendor's
  // library, a processor brand in the ANSI code page.
  const std::string identifier = "id-\xFF\xFE";
  const std::string brand = "Intel\xAE Core\x99 i7";
  info.vesko = identifier;
  info.cpu_model = brand;
  info.locale = "zh-CN";
  std::string text;
  ASSERT_NO_THROW(text = json(info).dump());
  const json record = json::parse(text);
  EXPECT_EQ(record["vesko"], WideToUtf8(AnsiToWide(identifier)));
  EXPECT_EQ(record["cpu_model"], WideToUtf8(AnsiToWide(brand)));
  EXPECT_EQ(record["locale"], "zh-CN");
}

TEST(GetEnvInfo, FillsTheProductsSettingsAndTheMachinesFacts) {
  test_support::TestProduct product;
  const MultiInst& settings = MultiInst::Instance();
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.product_key(), L"ClientType", 4);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, settings.product_key(), L"ChannelId", 3123);
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, settings.product_key(), L"Version", L"3.0.91.0");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"Version",
                 L"5.1.0.2");
  RegWriteString(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kImage), L"Version", L"9.0.0.1");
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.GetRegKey(ProductType::kApplication), L"AppStoreLaunchTime",
                1700000000);
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, settings.GetStoreSettingsKey(), L"PreDownloadSwitch", 0);
  // The graphics facts the product's probing process stored.
  const std::wstring opengl_key = settings.GetEnvKey() + L"\\GraphicInfo\\PelloraAssistant.exe";
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, opengl_key, L"OpenglVendor", L"NVIDIA Corporation");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, opengl_key, L"OpenglRenderer", L"NVIDIA GeForce RTX 3060");
  RegWriteString(HKEY_LOCAL_MACHINE, RegView::k64, opengl_key, L"OpenglVersion", L"4.6.0");
  const auto now_s = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();

  const EnvInfo info = GetEnvInfo();

  EXPECT_EQ(info.client_type, 4);
  EXPECT_EQ(info.media_channel, "3123");
  EXPECT_EQ(info.main_version, "3.0.91.0");
  EXPECT_EQ(info.pellora_version, "5.1.0.2");
  EXPECT_EQ(info.image_version, "9.0.0.1");
  EXPECT_EQ(info.kro_open_time, 1700000000u);
  EXPECT_EQ(info.is_auto_pre_download, 0);
  EXPECT_EQ(info.guid, TrovelClient::TrovelDeviceId());
  EXPECT_EQ(info.vesko, "") << "no identifier library installed";
  EXPECT_EQ(info.graphics_model, "NVIDIA GeForce RTX 3060");
  EXPECT_FALSE(info.graphics_vendor.empty());
  // The install folder was made by the test product just now.
  EXPECT_NEAR(static_cast<double>(info.kro_install_time), static_cast<double>(now_s), 120.0);
  EXPECT_GT(info.cpu_core_number, 0);
  EXPECT_GT(info.physical_memory, 0);
  EXPECT_GT(info.max_disk_size, 0u);
  EXPECT_NE(info.vt_state, -2);
  EXPECT_NE(info.hyperv_state, -2);
  EXPECT_NE(info.locale.find('-'), std::string::npos);
  EXPECT_FALSE(info.region.empty());
  EXPECT_FALSE(info.system_version.empty());
  EXPECT_FALSE(info.architecture.empty());
  // The fixed ones.
  EXPECT_EQ(info.oem_type, 0);
  EXPECT_EQ(info.login_openid, "");
  EXPECT_EQ(info.login_type, "");
  EXPECT_EQ(info.is_support_hyperv, 1);
}

TEST(GetEnvInfo, AbsentSettingsGiveTheirDefaults) {
  test_support::TestProduct product;
  RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, product.key());  // no install folder recorded either

  const EnvInfo info = GetEnvInfo();

  EXPECT_EQ(info.client_type, -1);
  EXPECT_EQ(info.main_version, "1.0.0.0");
  EXPECT_EQ(info.kro_open_time, 0u);
  EXPECT_EQ(info.kro_install_time, 0u);
  EXPECT_EQ(info.is_auto_pre_download, 1);
  EXPECT_EQ(info.media_channel, "2000");
  EXPECT_EQ(info.graphics_model, "");
}

TEST(GetEnvInfo, TheInstallTimeIsTheFileTimeInUtcSeconds) {
  // 2024-07-01 12:00:00 UTC, in summer time in most of the world.
  constexpr uint64_t kSeconds = 1719835200;
  constexpr uint64_t kTicks = kSeconds * 10000000ull + 116444736000000000ull + 9999999;
  const FILETIME time{static_cast<DWORD>(kTicks & 0xFFFFFFFF), static_cast<DWORD>(kTicks >> 32)};
  EXPECT_EQ(FileTimeToUnixSeconds(time), kSeconds);
  EXPECT_EQ(FileTimeToUnixSeconds(FILETIME{0, 0}), 0u) << "before 1970";
}

TEST(GetEnvInfo, TheRegionIsUpperCased) {
  EXPECT_EQ(RegionText(L"cn"), "CN");
  EXPECT_EQ(RegionText(L"Us"), "US");
  EXPECT_EQ(RegionText(L"DEFAULT_VALUE"), "DEFAULT_VALUE");
  EXPECT_EQ(RegionText(L"\u00e9s"), "\xc3\xa9S") << "only ASCII letters change";
}

TEST(GetEnvInfo, TheVirtualisationStateComesFromTheDriverOnlyOnWindows7WithSupport) {
  struct Case {
    bool windows7;
    int cpu_support;
    int driver, system;
    int expected;
    bool driver_asked;
  };
  const Case cases[] = {
      {false, 1, 1, -1, -1, false}, {false, 0, 1, 0, 0, false},  {false, 1, 0, 1, 1, false},
      {true, 1, -1, 1, -1, true},   {true, 1, 1, 0, 1, true},    {true, 0, 1, 1, 0, false},
      {true, -1, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const int state = EnvVtState(c.windows7, c.cpu_support, [&] {
      asked = true;
      return c.driver;
    }, [&] { return c.system; });
    EXPECT_EQ(state, c.expected) << c.windows7 << " " << c.cpu_support;
    EXPECT_EQ(asked, c.driver_asked) << c.windows7 << " " << c.cpu_support;
  }
}
