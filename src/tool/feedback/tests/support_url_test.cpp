#include "src/tool/feedback/support_url.h"

#include <gtest/gtest.h>

namespace {

const SupportUrlMachine kMachine{
    "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "Adapter A;Adapter B", 15, "5.0.0.1", "6.0.0.2", "10.0.19045"};
constexpr char kDeviceId[] = "0123456789abcdef0123456789abcdef";

}  // namespace

TEST(SupportUrl, EveryValueGoesIntoTheQueryUrlEncoded) {
  const std::string url =
      BuildSupportUrl(kMachine, kDeviceId, "pellora-install", "pellora/diagnosis/2025/06/03/x/1.7z", "", "1.2.3.4");

  EXPECT_EQ(url,
            "https://support.morvale.com/product/440012"
            "?nickname=%E9%9A%90%E5%A3%ABcdef"
            "&avatar=%22https%3A%2F%2Fsupport.morvale.com%2Fstatic%2Fdesktop%2Fimg%2Fproducts%2Fdef-product-logo.png%22"
            "&openid=0123456789abcdef0123456789abcdef"
            "&clientInfo=Intel%28R%29%20Core%28TM%29%20i5-8250U%20CPU%20%40%201.60GHz%7CAdapter%20A%3BAdapter%20B%7C15"
            "&clientVersion=1.2.3.4"
            "&osVersion=windows%7C10.0.19045"
            "&customInfo=pellora-install%7Cpellora%2Fdiagnosis%2F2025%2F06%2F03%2Fx%2F1.7z%7Cnull%7Cnull%7Cnull%7C0");
}

TEST(SupportUrl, WithoutAnInstallerVersionTheProductsVersionsAndTheMaker) {
  const std::string url = BuildSupportUrl(kMachine, kDeviceId, "pellora-install", "", "", "");

  EXPECT_NE(url.find("&clientVersion=5.0.0.1%7C6.0.0.2%7CMorvale&"), std::string::npos) << url;
  EXPECT_NE(url.find("&customInfo=pellora-install%7Cnull%7Cnull%7Cnull%7Cnull%7C0"), std::string::npos) << url;
}

TEST(SupportUrl, AdaptersAreJoinedOnceEachBySemicolons) {
  EXPECT_EQ(JoinAdapterNames({"B", "A", "B"}), "A;B");
  EXPECT_EQ(JoinAdapterNames({"Only"}), "Only");
  EXPECT_EQ(JoinAdapterNames({}), "");
  EXPECT_TRUE(BuildSupportUrl(kDeviceId, "t", "", "", "").starts_with("https://support.morvale.com/product/440012?"));
}
