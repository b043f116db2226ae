#include "report/utils/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace ZRMacID {
namespace {

TEST(Md5, MatchesTheReferenceDigests) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Hex(c.text), c.digest) << c.text;
}

TEST(Md5, UpdatesInChunksGiveTheWholeDigest) {
  const std::string text(1000, 'x');
  Md5 whole;
  whole.Update(text);
  Md5 chunks;
  // Chunks that straddle the 64-byte blocks and the padding boundary.
  for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 70 + 7) {
    chunks.Update(text.data() + at, std::min(step, text.size() - at));
  }
  EXPECT_EQ(HexLower(chunks.Final()), HexLower(whole.Final()));
}

}  // namespace
}  // namespace ZRMacID
