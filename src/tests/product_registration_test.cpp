// Registration of the product: the client type rule, the values of the
// post registration, the uninstall entry with the URL protocol in both of its
// forms.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "src/config/global_config.h"
#include "src/shell/product_registration.h"
#include "src/tests/job_test_support.h"
#include "tests/support/test_product.h"

namespace {

// Root of the Windows uninstall entries; the tests append "Pellora" or "Pellora-ms" and read the
// entry in the 64-bit view.
constexpr wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Only the type matters to ClientTypeToRecord; the other fields are placeholders.
data::Component OfType(ComponentType type) { return {1, type, "c", "", "", ""}; }

// The uninstall entries and the HKEY_CLASSES_ROOT Pellora class lie outside the test product's
// key, so they are deleted before and after each test, along with resetting the exit code and the
// install configuration.
class ProductRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GConfig->exit_code.Set(0);
    GConfig->install_config = InstallConfig{};
    DeleteSharedKeys();
  }
  void TearDown() override { DeleteSharedKeys(); }
  static void DeleteSharedKeys() {
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, std::wstring(kUninstallRoot) + L"Pellora");
    RegDeleteKeyRecursive(HKEY_LOCAL_MACHINE, RegView::k64, std::wstring(kUninstallRoot) + L"Pellora-ms");
    RegDeleteKeyRecursive(HKEY_CLASSES_ROOT, RegView::k64, L"Pellora");
  }

  test_support::TestProduct product_;
};

}  // namespace

// A -1 here means none. A configured type is recorded only if none is stored (5 with -1 gives 5, 5
// with 1 gives nothing). With none configured, a list holding the Android subsystem gives 0,
// otherwise 1, whatever is stored.
TEST(ClientTypeToRecord, FollowsTheConfigurationTheComponentsAndWhatIsStored) {
  struct Case {
    int configured;
    int stored;
    std::vector<ComponentType> types;
    std::optional<int> recorded;
  };
  const Case cases[] = {
      {-1, -1, {kComponentStoreClient, kComponentEngine, kComponentAndroidSubsystem}, 0},
      {-1, 1, {kComponentStoreClient, kComponentEngine, kComponentAndroidSubsystem}, 0},
      {-1, -1, {kComponentStoreClient, kComponentEngine}, 1},
      {-1, -1, {kComponentStoreClient}, 1},
      {5, -1, {kComponentStoreClient}, 5},
      {5, 1, {kComponentStoreClient}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::vector<data::Component> components;
    for (ComponentType type : c.types) components.push_back(OfType(type));
    EXPECT_EQ(ClientTypeToRecord(c.configured, c.stored, components), c.recorded)
        << "configured " << c.configured << ", stored " << c.stored << ", " << c.types.size() << " components";
  }
}

// Stored 1 with configured 5 is the case the table maps to nothing recorded, so the stored type
// must survive.
TEST_F(ProductRegistrationTest, PostRegistrationKeepsAStoredClientTypeAndRecordsTheVersion) {
  const MultiInst& settings = MultiInst::Instance();
  settings.SetClientType(1);
  GConfig->install_config.client_type = 5;
  GConfig->install_config.pellora_main_version = "6.0.1.2";
  // The job is given an empty weak pointer, so no front end is told of progress.
  auto job = std::make_shared<StageJob>(std::weak_ptr<IInstallNotify>());

  EXPECT_TRUE(job->SetPostRegistry());

  EXPECT_EQ(settings.GetClientType(), 1);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, product_.key(), L"Version", L""), L"6.0.1.2");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"Version", L""), L"6.0.1.2");
  EXPECT_EQ(GConfig->exit_code.Get(), 0);
}

TEST_F(ProductRegistrationTest, TheUninstallEntryAndTheUrlProtocolPointIntoTheApplicationFolder) {
  const std::wstring application = product_.install_root().wstring() + L"\\Application";
  struct Case {
    bool engine_only;
    const wchar_t* entry;
    const wchar_t* display_name;
    const wchar_t* uninstall_entry;
  };
  // The engine-only form uses the Pellora-ms entry, its own display name and uninstall entry 1;
  // both forms write the same Pellora URL protocol.
  for (const Case& c : {Case{false, L"Pellora", L"MorvaleKro", L"2"},
                        Case{true, L"Pellora-ms", L"MorvaleKro-移动应用引擎", L"1"}}) {
    // Deleted on each pass so the second form's values are not read from the first form's keys.
    DeleteSharedKeys();
    RegisterUninstallEntry(L"7.0.0.1", c.engine_only);

    const std::wstring key = std::wstring(kUninstallRoot) + c.entry;
    const auto value = [&key](const wchar_t* name) {
      return RegReadString(HKEY_LOCAL_MACHINE, RegView::k64, key, name, L"<none>");
    };
    EXPECT_EQ(value(L"DisplayIcon"), application + L"\\Uninstall.exe");
    EXPECT_EQ(value(L"DisplayName"), c.display_name);
    EXPECT_EQ(value(L"DisplayVersion"), L"7.0.0.1");
    EXPECT_EQ(value(L"Publisher"), L"Morvale Holdings");
    EXPECT_EQ(value(L"UninstallString"),
              L"\"" + application + L"\\Uninstall.exe\" --oem-uninstall=0 --uninstall-entry=" + c.uninstall_entry);

    const std::wstring launcher = application + L"\\PelloraLauncher.exe";
    const auto classes = [](const std::wstring& sub_key, const wchar_t* name) {
      return RegReadString(HKEY_CLASSES_ROOT, RegView::k64, sub_key, name, L"<none>");
    };
    EXPECT_EQ(classes(L"Pellora", L""), L"Pellora class");
    EXPECT_EQ(classes(L"Pellora", L"URL Protocol"), launcher);
    EXPECT_EQ(classes(L"Pellora\\DefaultIcon", L""), launcher + L",1");
    EXPECT_EQ(classes(L"Pellora\\shell\\open\\command", L""), L"\"" + launcher + L"\" \"%1\"");
  }
  EXPECT_TRUE(std::filesystem::is_directory(application)) << "the application folder is created";
}
