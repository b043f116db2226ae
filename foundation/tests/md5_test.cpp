#include "foundation/md5.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/text_encoding.h"
#include "tests/support/process_runner.h"

namespace {

std::string Bytes(size_t count) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string DigestOf(const std::string& text) {
  return Md5String(text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

TEST(Md5, Rfc1321SuiteInUpperCase) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, digest] : suite) EXPECT_EQ(DigestOf(text), digest) << '"' << text << '"';
}

TEST(Md5, UpdatesInPiecesEqualOneUpdate) {
  const std::string bytes = Bytes(1000);
  const std::string whole = DigestOf(bytes);
  // Pieces that end inside, at and across block and padding boundaries.
  for (size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
    Md5Context context;
    Md5Init(context);
    for (size_t at = 0; at < bytes.size(); at += piece) {
      const size_t length = std::min(piece, bytes.size() - at);
      Md5Update(context, bytes.data() + at, static_cast<uint32_t>(length));
    }
    uint8_t digest[16];
    Md5Final(context, digest);
    EXPECT_EQ(HexEncode(std::span<const unsigned char>(digest, 16)), whole) << piece;
  }
}

TEST(Md5, FilesOfEverySizeAroundTheReadBoundaries) {
  const auto folder = test_support::MakeTempFolder(L"md5-files");
  // Expected digests computed independently (Python's hashlib) over bytes i % 251.
  const std::pair<size_t, std::string> files[] = {
      {0, "D41D8CD98F00B204E9800998ECF8427E"},
      {65536, "9CC60713923528A1DD94E1C1AB0EBC9E"},
      {65537, "4C2641C7FE5C93D3AED7C406629FF0AB"},
      {1048577, "79B67C7FBF43B76E5B7F182328BDC4B6"},
      {3145723, "526A2DF5EF8430D3A83A484261ABE979"},
  };
  for (const auto& [size, digest] : files) {
    const auto path = folder / (std::to_wstring(size) + L".bin");
    std::ofstream(path, std::ios::binary) << Bytes(size);
    EXPECT_EQ(Md5File(path.wstring()), digest) << size;
  }
  EXPECT_EQ(Md5File((folder / L"missing.bin").wstring()), "null");
  EXPECT_EQ(Md5File(folder.wstring()), "null") << "a folder is not a file";
  std::filesystem::remove_all(folder);
}
