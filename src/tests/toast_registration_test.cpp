// The toasts' sender as Windows knows it: the application id's key with its
// name and picture under the user's classes, the icon file made from the
// program's own icon, written only as a new file of its own in the install
// folder, and the id the process takes at start-up. (That Windows then shows the toast under that
// name and picture is for Windows to show: Wine has no toast manager.)
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/places/held_folder.h"
#include "foundation/registry.h"
#include "foundation/places/temp_folders.h"
#include "resources/resource_ids.h"
#include "src/toast/icon_file.h"
#include "src/toast/toast_center.h"
#include "src/toast/toast_registration.h"
#include "tests/support/folder_link.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The type of a value under HKEY_CURRENT_USER, 0 when it is missing.
DWORD ValueType(const std::wstring& key, const wchar_t* name) {
  DWORD type = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr) !=
      ERROR_SUCCESS) {
    return 0;
  }
  return type;
}

// A folder of this test in the user's temporary folder, held.
class HeldTestFolder {
 public:
  HeldTestFolder() {
    name_ = L"toast-test-" + std::to_wstring(GetCurrentProcessId());
    HoldFolderBelow(GetUserTempFolder(), name_, FolderCreation::kCreateMissing, held_);
  }
  ~HeldTestFolder() {
    held_.Release();
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(GetUserTempFolder()) / name_, ignored);
  }
  const HeldFolder& held() const { return held_; }
  std::wstring Path(const std::wstring& file) const {
    return (std::filesystem::path(GetUserTempFolder()) / name_ / file).wstring();
  }

 private:
  std::wstring name_;
  HeldFolder held_;
};

TEST(ToastRegistration, WritesTheIdsNameAndPictureAsExpandableTextUnderTheUsersClasses) {
  const std::wstring id = L"PelloraTest.Toast." + std::to_wstring(GetCurrentProcessId());
  const std::wstring key = std::wstring(kApplicationIdsKey) + L"\\" + id;
  ASSERT_TRUE(WriteToastRegistration({id, L"Pellora测试", L"C:\\pictures\\icon.ico"}));
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"DisplayName", L"-"), L"Pellora测试");
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"IconUri", L"-"), L"C:\\pictures\\icon.ico");
  EXPECT_EQ(ValueType(key, L"DisplayName"), static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(ValueType(key, L"IconUri"), static_cast<DWORD>(REG_EXPAND_SZ));

  // Without a picture, none is named.
  ASSERT_TRUE(RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key));
  ASSERT_TRUE(WriteToastRegistration({id, L"Pellora测试", L""}));
  EXPECT_EQ(ValueType(key, L"IconUri"), 0u);
  EXPECT_TRUE(RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key));
}

TEST(IconFile, TheProgramsIconGroupBecomesAnIconFileWithEveryImage) {
  const auto bytes = IconFileBytes(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON);
  ASSERT_TRUE(bytes);
  HeldTestFolder folder;
  ASSERT_TRUE(folder.held());
  const std::wstring path = WriteNewFile(folder.held(), L"product.ico", *bytes);
  ASSERT_EQ(path, folder.Path(L"product.ico"));
  EXPECT_EQ(ReadAll(path), *bytes);
  // The system reads it as an icon at the sizes it holds, the smallest and
  // the largest of them.
  for (const int size : {16, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  EXPECT_FALSE(IconFileBytes(GetModuleHandleW(nullptr), 9999)) << "no such icon group";
}

TEST(IconFile, AnythingPlantedUnderTheNameGoesItselfAndIsNeverWrittenThrough) {
  HeldTestFolder folder;
  ASSERT_TRUE(folder.held());
  const std::wstring victim = folder.Path(L"victim.txt");
  std::ofstream(std::filesystem::path(victim), std::ios::binary) << "victim";

  // A hard link to another file under the name: the link goes, the file stays.
  ASSERT_TRUE(CreateHardLinkW(folder.Path(L"linked.ico").c_str(), victim.c_str(), nullptr));
  EXPECT_EQ(WriteNewFile(folder.held(), L"linked.ico", "icon"), folder.Path(L"linked.ico"));
  EXPECT_EQ(ReadAll(victim), "victim");
  EXPECT_EQ(ReadAll(folder.Path(L"linked.ico")), "icon");

  // A plain file of someone else's is replaced by a new one.
  std::ofstream(std::filesystem::path(folder.Path(L"planted.ico")), std::ios::binary) << "planted, longer than icon";
  EXPECT_EQ(WriteNewFile(folder.held(), L"planted.ico", "icon"), folder.Path(L"planted.ico"));
  EXPECT_EQ(ReadAll(folder.Path(L"planted.ico")), "icon");

  // A folder under the name, or a name that is no plain file name: nothing.
  ASSERT_TRUE(CreateDirectoryW(folder.Path(L"folder.ico").c_str(), nullptr));
  EXPECT_EQ(WriteNewFile(folder.held(), L"folder.ico", "icon"), L"");
  for (const wchar_t* name : {L"..\\escape.ico", L"sub\\x.ico", L"nul", L""}) {
    EXPECT_EQ(WriteNewFile(folder.held(), name, "icon"), L"") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(GetUserTempFolder()) / L"escape.ico"));
}

// A link to a file elsewhere under the name (which Wine shows only as a
// file whose final path is elsewhere) loses only its name, or stays with
// nothing written.
TEST(IconFile, AFileLinkUnderTheNameIsNeverWrittenThrough) {
  HeldTestFolder folder;
  ASSERT_TRUE(folder.held());
  const std::filesystem::path outside = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFileLink(folder.Path(L"linked.ico"), outside / L"keep.txt"));
  const std::wstring path = WriteNewFile(folder.held(), L"linked.ico", "icon");

  EXPECT_EQ(test_support::ReadFileBytes(outside / L"keep.txt"), "keep");
  EXPECT_TRUE(test_support::LinkTargetIntact(outside));
  if (!path.empty()) {
    EXPECT_EQ(ReadAll(path), "icon");
  }
}

// What the process was given as its id, and what the system answered.
std::wstring given_process_id;
HRESULT process_id_answer = S_OK;
HRESULT WINAPI RecordProcessId(PCWSTR id) {
  given_process_id = id;
  return process_id_answer;
}

TEST(PrepareToastIdentity, RegistersTheInstallersIdWithItsNameGivesTheIdToTheProcessAndLogsAFailure) {
  test_support::LogCapture log;
  const std::wstring id = ToastApplicationId();
  ASSERT_EQ(id, L"MorvaleKro安装器");
  const std::wstring key = std::wstring(kApplicationIdsKey) + L"\\" + id;
  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);

  PrepareToastIdentity(&RecordProcessId);

  EXPECT_EQ(given_process_id, id);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"DisplayName", L"-"), id);
  EXPECT_EQ(ValueType(key, L"IconUri"), 0u) << "the picture comes with the first toast";

  // The system refuses the id: said in the log; the registration stays.
  process_id_answer = E_INVALIDARG;
  PrepareToastIdentity(&RecordProcessId);
  process_id_answer = S_OK;
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"DisplayName", L"-"), id);
  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);

  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("toast application id MorvaleKro安装器 set\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SetCurrentProcessExplicitAppUserModelID fail: 0x80070057\n"), std::string::npos) << text;
}

// The picture lies in the install folder, which outlives the run as the
// registration does (a temporary folder's cleaner would take it away): made
// when missing, each folder below a checked parent; a link on the way, or a
// folder that is no absolute path, leaves the registered picture as it was.
TEST(PlaceToastIcon, WritesTheIconInTheInstallFolderAndNamesItAsTheIdsPicture) {
  test_support::LogCapture log;
  const std::wstring key = std::wstring(kApplicationIdsKey) + L"\\" + ToastApplicationId();
  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);
  const std::filesystem::path root = test_support::MakeTempFolder(L"toast-icon");
  const std::filesystem::path install = root / L"Program Files" / L"Morvale" / L"Pellora";
  const std::string icon_bytes = IconFileBytes(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON).value_or("-");

  ASSERT_TRUE(PlaceToastIcon(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON, install.wstring()));
  const std::wstring icon = RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"IconUri", L"");
  EXPECT_TRUE(std::filesystem::equivalent(icon, install / kToastIconFileName)) << std::filesystem::path(icon).string();
  EXPECT_EQ(ValueType(key, L"IconUri"), static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_FALSE(icon.starts_with(L"\\\\?\\")) << "a path other programs read";
  EXPECT_EQ(ReadAll(icon), icon_bytes);
  // Again over the file it wrote (a second toast, a second run).
  ASSERT_TRUE(PlaceToastIcon(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON, (install.wstring() + L"\\")));
  EXPECT_EQ(ReadAll(icon), icon_bytes);

  const std::filesystem::path target = test_support::MakeLinkTarget();
  ASSERT_TRUE(test_support::MakeFolderLink(root / L"Linked", target));
  for (const std::wstring& folder : {(root / L"Linked" / L"Pellora").wstring(), std::wstring(L"Morvale\\Pellora"),
                                     std::wstring()}) {
    EXPECT_FALSE(PlaceToastIcon(GetModuleHandleW(nullptr), IDI_PRODUCT_ICON, folder))
        << std::filesystem::path(folder).string();
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, RegView::k64, key, L"IconUri", L""), icon);
  }
  EXPECT_FALSE(std::filesystem::exists(target / L"Pellora")) << "nothing made through the link";
  EXPECT_TRUE(test_support::LinkTargetIntact(target));

  RegDeleteKeyRecursive(HKEY_CURRENT_USER, RegView::k64, key);
  // The link stays: a removal through it could reach its target.
  std::error_code ignored;
  std::filesystem::remove_all(root / L"Program Files", ignored);
  const std::string text = log.StopAndRead();
  EXPECT_NE(text.find("toast icon: the install folder Morvale\\Pellora cannot be used"), std::string::npos) << text;
}

}  // namespace
