#include "kits/ui/zip_package.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kits/ui/tests/zip_builder.h"

namespace DuiLib {
namespace {

using ui_test::BuildZip;
using ui_test::ZipMember;

std::string Repeated(size_t size) {
  std::string text;
  while (text.size() < size) text += "<Button name=\"close_btn\" width=\"16\" /> 关闭 ";
  text.resize(size);
  return text;
}

TEST(ZipPackageTest, ReadsStoredAndDeflatedMembersAndSkipsFolders) {
  const std::string layout = "\xEF\xBB\xBF" + Repeated(5000);
  const std::string picture("\x89PNG\r\n\x1a\n\0\0\x01\x02", 12);
  const auto bytes = BuildZip({{"pellor_install_ui.xml", layout, true},
                               {"img/", ""},
                               {"img/close_btn_normal.png", picture, false},
                               {"empty.txt", "", true}});
  const auto package = ZipPackage::Open(bytes);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->Read("pellor_install_ui.xml"), layout);
  EXPECT_EQ(package->Read("img/close_btn_normal.png"), picture);
  EXPECT_EQ(package->Read("empty.txt"), "");
  EXPECT_FALSE(package->Read("img/"));
  EXPECT_FALSE(package->Read("img/missing.png"));
  EXPECT_FALSE(package->Read("IMG/close_btn_normal.png"));
  EXPECT_EQ(package->Names(),
            (std::vector<std::string>{"empty.txt", "img/close_btn_normal.png", "pellor_install_ui.xml"}));
}

TEST(ZipPackageTest, AMemberWhoseBytesDoNotMatchItsChecksumIsMissing) {
  for (const bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    auto bytes = BuildZip({{"a.xml", Repeated(300), deflate}, {"b.xml", "intact", false}});
    // The first member's data starts after its 30-byte header and 5-byte name.
    bytes[30 + 5 + 40] ^= 0x01;
    const auto package = ZipPackage::Open(bytes);
    ASSERT_TRUE(package);
    EXPECT_FALSE(package->Read("a.xml"));
    EXPECT_EQ(package->Read("b.xml"), "intact");
  }
}

TEST(ZipPackageTest, RefusesWhatIsNotAUsableZip) {
  const auto good = BuildZip({{"a.xml", "text", true}});
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  std::vector<uint8_t> directory_outside = good;
  directory_outside[good.size() - 6] = 0xFF;  // directory offset beyond the end
  const std::vector<uint8_t> not_zip(100, 'x');
  const auto encrypted = BuildZip({{"a.xml", "text", false, 1}});

  const std::vector<uint8_t>* cases[] = {&truncated, &trailing, &directory_outside, &not_zip, &encrypted};
  for (const auto* bytes : cases) {
    EXPECT_FALSE(ZipPackage::Open(*bytes));
  }
  EXPECT_FALSE(ZipPackage::Open({}));
}

TEST(ZipPackageTest, AMemberClaimingMoreThanTheLimitIsMissing) {
  auto bytes = BuildZip({{"big.bin", "small", false}});
  // Raise the recorded size in the central directory past the limit.
  const size_t directory = bytes.size() - 22 - (46 + 7);
  const uint32_t claimed = ZipPackage::kMaxMemberSize + 1;
  for (int i = 0; i < 4; ++i) bytes[directory + 24 + i] = static_cast<uint8_t>(claimed >> (8 * i));
  const auto package = ZipPackage::Open(bytes);
  ASSERT_TRUE(package);
  EXPECT_FALSE(package->Read("big.bin"));
}

TEST(ZipPackageTest, KeepsItsOwnCopyOfTheBytes) {
  auto bytes = BuildZip({{"a.xml", "text", false}});
  const auto package = ZipPackage::Open(bytes);
  std::fill(bytes.begin(), bytes.end(), 0);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->Read("a.xml"), "text");
}

}  // namespace
}  // namespace DuiLib
