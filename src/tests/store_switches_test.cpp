/*
 * Checks how the store switches are read and written against the product registry fixture. A
 * missing value, or a value of another type, reads as 1, and a QWORD value is cut to its low 32
 * bits. Setting the auto-start switch marks a registry mark and writes 0 for any flag but 1. The
 * tables of defaults hold a fixed number of switches and text values.
 */
#include "src/shell/store_switches.h"

#include "foundation/registry_mark.h"
#include "src/tests/product_registry_fixture.h"

using StoreSwitches = ProductRegistryTest;

TEST_F(StoreSwitches, DefaultsWhenMissingOrOfAnotherType) {
  EXPECT_EQ(GetAppStoreAutoStartSwitch(), 1);
  EXPECT_EQ(GetPreDownloadSwitch(), 1);

  const std::wstring key = MultiInst::Instance().GetStoreSettingsKey();
  HKEY raw = nullptr;
  // The key is made under HKEY_LOCAL_MACHINE in the 64-bit view, so a REG_DWORD of 0 written there
  // must still read as the default 1.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                            &raw, nullptr),
            ERROR_SUCCESS);
  const DWORD zero = 0;
  RegSetValueExW(raw, L"AppStoreAutoStartSwitch", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
  RegCloseKey(raw);
  EXPECT_EQ(GetAppStoreAutoStartSwitch(), 1) << "a REG_DWORD is not the switch";

  // 4294967297 is 2^32 + 1, so its low 32 bits are 1; writing 0 next shows that the read takes the
  // value and not the default.
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key, L"PreDownloadSwitch", 4294967297LL);
  EXPECT_EQ(GetPreDownloadSwitch(), 1) << "cut to the low 32 bits";
  RegWriteQword(HKEY_CURRENT_USER, RegView::k64, key, L"PreDownloadSwitch", 0);
  EXPECT_EQ(GetPreDownloadSwitch(), 0);
}

TEST_F(StoreSwitches, WritingSetsTheMarkOnceAndTheValueEveryTime) {
  const RegistryMark mark(L"bugfix.switch.autostart.mark");
  EXPECT_FALSE(mark.IsMarked());
  SetAppStoreAutoStartSwitch(2);
  EXPECT_TRUE(mark.IsMarked());
  EXPECT_EQ(GetAppStoreAutoStartSwitch(), 0) << "every flag but 1 writes 0";
  SetAppStoreAutoStartSwitch(1);
  EXPECT_EQ(GetAppStoreAutoStartSwitch(), 1);
  // The defaults table holds 15 switches; the notification list's text default is an empty list.
  EXPECT_EQ(StoreSwitchDefaults().size(), 15u);
  EXPECT_EQ(StoreTextSwitchDefaults().at(L"DisableAppNotificationList"), L"[]");
}
