#include "src/tool/web_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text_encoding.h"
#include "src/wrapper/install_ui.h"
#include "src/wrapper/window_services.h"

TEST(WebLink, OnlyAbsoluteHttpAndHttpsAddressesOfAddressCharacters) {
  const struct {
    const char* url;
    bool web;
  } cases[] = {
      {"http://grp.xv.im/cgi-bin/zr/qr?_wv=1027&k=a%2Bb", true},
      {"HTTPS://support.example/product/1?x=%22y%22#top", true},
      {"https://[::1]:8443/", true},
      {"https://", false},
      {"https:///path", false},
      {"ftp://host/file", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"javascript:alert(1)", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"https://host/a b", false},
      {"https://host/\"x\" --flag", false},
      {"https://host/\xC3\xA9", false},
      {" https://host/", false},
      {"https://host/\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWebLink(c.url), c.web) << c.url;
}

TEST(WebLink, OpenedThroughTheUrlHandlerWithoutAdministratorRights) {
  std::vector<std::pair<std::wstring, std::wstring>> starts;
  DWORD answer = ERROR_SUCCESS;
  SetDeElevatedStartForTesting([&](std::wstring_view program, std::wstring_view arguments) {
    starts.emplace_back(program, arguments);
    return answer;
  });

  EXPECT_TRUE(OpenWebLink("https://support.example/page?a=1"));
  EXPECT_FALSE(OpenWebLink("file:///C:/x.exe"));
  answer = ERROR_ACCESS_DENIED;
  EXPECT_FALSE(OpenWebLink("http://host/")) << "a failed start";
  SetDeElevatedStartForTesting({});

  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[0].first.ends_with(L"\\rundll32.exe")) << starts[0].first;
  wchar_t system_folder[MAX_PATH] = {};
  GetSystemDirectoryW(system_folder, MAX_PATH);
  EXPECT_EQ(starts[0].first, std::wstring(system_folder) + L"\\rundll32.exe");
  EXPECT_EQ(starts[0].second, L"url.dll,FileProtocolHandler https://support.example/page?a=1");
  EXPECT_EQ(starts[1].second, L"url.dll,FileProtocolHandler http://host/");
}

// The windows' own services: the start card's legal pages and the group
// link open the same way, never through the elevated shell. (Local
// addresses stand for the pages; nothing is opened.)
TEST(WebLink, TheWindowsPagesOpenTheSameWay) {
  std::vector<std::wstring> arguments;
  SetDeElevatedStartForTesting([&](std::wstring_view, std::wstring_view given) {
    arguments.emplace_back(given);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  const WindowServices& services = GetWindowServices();
  services.open_web_page(L"https://127.0.0.1:9/rule/preview/terms");
  services.open_group_feedback(nullptr, "http://127.0.0.1:9/cgi-bin/zr/qr?k=1", false);
  services.open_web_page(L"C:\\Windows\\System32\\calc.exe");
  services.open_group_feedback(nullptr, "file:///C:/x.exe", false);
  SetDeElevatedStartForTesting({});

  EXPECT_EQ(arguments, (std::vector<std::wstring>{L"url.dll,FileProtocolHandler https://127.0.0.1:9/rule/preview/terms",
                                                   L"url.dll,FileProtocolHandler http://127.0.0.1:9/cgi-bin/zr/qr?k=1"}));
  EXPECT_TRUE(IsWebLink(WideToUtf8(kUserAgreementUrl)));
  EXPECT_TRUE(IsWebLink(WideToUtf8(kPrivacyPolicyUrl)));
}
