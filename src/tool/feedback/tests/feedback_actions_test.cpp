// The note, the error codes, the clipboard and what the two feedback actions
// open and start.
#include "src/tool/feedback/feedback_actions.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "foundation/registry.h"
#include "report/trovel_client.h"
#include "src/config/global_config.h"
#include "src/tool/web_link.h"
#include "tests/support/test_product.h"

namespace {

// A window of this process for the clipboard to belong to.
class OwnerWindow {
 public:
  OwnerWindow()
      : window_(CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr)) {}
  ~OwnerWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }

 private:
  HWND window_;
};

std::string ClipboardText(HWND owner) {
  std::string text;
  if (!OpenClipboard(owner)) return "<not opened>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void SetClipboardText(HWND owner, const std::string& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  memcpy(GlobalLock(memory), text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
}

class FeedbackActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    SetDeElevatedStartForTesting([this](std::wstring_view program, std::wstring_view arguments) {
      opened_.emplace_back(arguments);
      return DWORD{ERROR_SUCCESS};
    });
    ProcessDiagnosisScheduler().SetLaunch([this](const std::string& remote_path, const std::wstring&) {
      started_.push_back(remote_path);
      return true;
    });
    GConfig->exit_code.Set(2);
    GConfig->detail_codes[0] = 5;
    GConfig->detail_codes[1] = -1;
    GConfig->detail_codes[2] = 0;
    GConfig->detail_codes[3] = 7;
  }
  void TearDown() override { SetDeElevatedStartForTesting({}); }

  test_support::TestProduct product_;
  OwnerWindow owner_;
  std::vector<std::wstring> opened_;
  std::vector<std::string> started_;
};

}  // namespace

TEST_F(FeedbackActionsTest, TheErrorCodesNoteAndRemotePathTexts) {
  EXPECT_EQ(BuildErrorCodeString(), "code-2-d0-5-d1--1-d2-0-d3-7");
  EXPECT_EQ(BuildClipboardNote("pellora/x.7z", "code-1"), "Diagnosis Path: pellora/x.7z\nChannel Id: 2000\ncode-1");
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, product_.key(), L"ChannelId", 3'000'000'000);
  EXPECT_EQ(BuildClipboardNote("p", "c"), "Diagnosis Path: p\nChannel Id: 3000000000\nc") << "unsigned";

  const std::string date = FormatLocalDate();
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(20\d\d/(0[1-9]|1[0-2])/(0[1-9]|[12]\d|3[01]))"))) << date;
  EXPECT_EQ(BuildDiagnosisRemotePath("17490000000000000"),
            "pellora/diagnosis/" + date + "/" + TrovelClient::TrovelDeviceId() + "/17490000000000000.7z");
}

TEST_F(FeedbackActionsTest, TheNoteGoesToTheClipboardAsText) {
  ASSERT_NE(owner_.get(), nullptr);
  EXPECT_TRUE(CopyTextToClipboard(owner_.get(), "pellora/diagnosis/a.7z", "code-0-d0-0-d1-0-d2-0-d3-0"));
  EXPECT_EQ(ClipboardText(owner_.get()),
            "Diagnosis Path: pellora/diagnosis/a.7z\nChannel Id: 2000\ncode-0-d0-0-d1-0-d2-0-d3-0");
}

TEST_F(FeedbackActionsTest, TheForumWithoutDiagnosisCarriesTheErrorCodesAndLeavesTheClipboard) {
  SetClipboardText(owner_.get(), "the user's own text");

  OpenForumFeedback(owner_.get(), false);

  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(ClipboardText(owner_.get()), "the user's own text");
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(opened_[0].starts_with(L"url.dll,FileProtocolHandler https://support.morvale.com/product/440012?"));
  EXPECT_NE(opened_[0].find(L"&customInfo=pellora-install%7Ccode-2-d0-5-d1--1-d2-0-d3-7%7Cnull%7Cnull%7Cnull%7C0"),
            std::wstring::npos);
  EXPECT_NE(opened_[0].find(L"&clientVersion=1.0.0.0&"), std::wstring::npos) << "the installer's version";
}

TEST_F(FeedbackActionsTest, TheForumWithDiagnosisCarriesItsPathAndCopiesItsNote) {
  OpenForumFeedback(owner_.get(), true);

  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(ClipboardText(owner_.get()), BuildClipboardNote(started_[0], "code-2-d0-5-d1--1-d2-0-d3-7"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_NE(opened_[0].find(L"&customInfo=pellora-install%7Cpellora%2Fdiagnosis%2F"), std::wstring::npos) << opened_[0];
}

TEST_F(FeedbackActionsTest, TheGroupLinkOpensOnlyAsAWebLinkAndTheDiagnosisStartsOncePerMinute) {
  OpenXVGroupFeedback(owner_.get(), "https://grp.example/join?k=1", true);
  OpenXVGroupFeedback(owner_.get(), "file:///C:/Windows/System32/calc.exe", true);
  OpenXVGroupFeedback(owner_.get(), "https://grp.example/join?k=2", false);

  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0], L"url.dll,FileProtocolHandler https://grp.example/join?k=1");
  EXPECT_EQ(opened_[1], L"url.dll,FileProtocolHandler https://grp.example/join?k=2");
  ASSERT_EQ(started_.size(), 1u) << "the second press within the minute names the first diagnosis";
  EXPECT_EQ(ClipboardText(owner_.get()), BuildClipboardNote(started_[0], "code-2-d0-5-d1--1-d2-0-d3-7"));
}
