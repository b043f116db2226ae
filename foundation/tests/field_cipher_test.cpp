#include "foundation/field_cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct Vector {
  std::string_view key;
  std::string_view plain;
  std::string_view base64;
};

struct BadLength {
  std::string_view key;
  std::string_view base64;
};

// Computed by fixtures/xxtea_vectors.py, an independent implementation.
#define XXTEA_VECTOR(key, plain, base64) {key, plain, base64},
#define XXTEA_BAD_LENGTH(key, base64)
const Vector kVectors[] = {
#include "foundation/tests/fixtures/xxtea_vectors.inc"
};
#undef XXTEA_VECTOR
#undef XXTEA_BAD_LENGTH
#define XXTEA_VECTOR(key, plain, base64)
#define XXTEA_BAD_LENGTH(key, base64) {key, base64},
const BadLength kBadLengths[] = {
#include "foundation/tests/fixtures/xxtea_vectors.inc"
};
#undef XXTEA_VECTOR
#undef XXTEA_BAD_LENGTH

constexpr std::string_view kDeviceId = "3f2a9c1d7e6b5a4f8c0d1e2f3a4b5c6d";

}  // namespace

TEST(FieldCipher, MatchesIndependentlyComputedVectorsBothWays) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(XxteaEncryptBase64(v.plain, v.key), v.base64) << v.plain;
    EXPECT_EQ(XxteaDecryptBase64(v.base64, v.key), v.plain) << v.base64;
  }
}

TEST(FieldCipher, CipherLengthFollowsThePlainLength) {
  struct Case {
    size_t plain_bytes, cipher_bytes, base64_chars, padding;
  };
  const Case cases[] = {{1, 8, 12, 1}, {4, 8, 12, 1}, {5, 12, 16, 0}, {8, 12, 16, 0}, {9, 16, 24, 2}};
  for (const auto& c : cases) {
    const std::string plain(c.plain_bytes, 'p');
    const std::vector<uint8_t> cipher =
        XxteaEncrypt(std::span(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), kDeviceId);
    EXPECT_EQ(cipher.size(), c.cipher_bytes) << c.plain_bytes;
    const std::string text = XxteaEncryptBase64(plain, kDeviceId);
    EXPECT_EQ(text.size(), c.base64_chars) << c.plain_bytes;
    EXPECT_EQ(text.size() - text.find_last_not_of('=') - 1, c.padding) << c.plain_bytes;
  }
  EXPECT_EQ(XxteaEncryptBase64("", kDeviceId), "") << "an empty value stays empty";
}

TEST(FieldCipher, OnlyTheFirstSixteenKeyCharactersCount) {
  const std::string value = "device value";
  EXPECT_EQ(XxteaEncryptBase64(value, "0123456789abcdefAAAA"), XxteaEncryptBase64(value, "0123456789abcdefBBBB"));
  EXPECT_NE(XxteaEncryptBase64(value, "0123456789abcdeX"), XxteaEncryptBase64(value, "0123456789abcdef"));
  EXPECT_EQ(XxteaEncryptBase64(value, "short"), XxteaEncryptBase64(value, std::string_view("short\0\0\0", 8)));
  EXPECT_NE(XxteaDecryptBase64(XxteaEncryptBase64(value, kDeviceId), "another device id"), value);
}

TEST(FieldCipher, MalformedTextDecryptsToNothing) {
  const std::string good = XxteaEncryptBase64("abcde", kDeviceId);  // 16 characters, no padding
  ASSERT_EQ(XxteaDecryptBase64(good, kDeviceId), "abcde");
  const std::string_view bad[] = {
      "",
      std::string_view(good).substr(0, 15),  // not a multiple of 4
      "AAAA",                                 // one word: no room for a value
      "2zXC!WWfuK0=",                         // outside the alphabet
      "2zXC=mWfuK0=",                         // padding in the middle
      "====",
  };
  for (std::string_view text : bad) EXPECT_EQ(XxteaDecryptBase64(text, kDeviceId), "") << text;
  for (const BadLength& v : kBadLengths) {
    EXPECT_EQ(XxteaDecryptBase64(v.base64, v.key), "") << "length word out of range: " << v.base64;
  }
}
