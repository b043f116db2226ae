/*
 * Tests unpacking of the carried plug-in form, a four-byte little-endian size followed by a zlib
 * stream. Only the whole stream, naming exactly its own size, may unpack, and it must give back
 * the original bytes. Every damaged or mismatched form must be refused. A second test checks the
 * executable's CUSTOM resource: the stored bytes are smaller than the unpacked plug-in, the
 * plug-in starts with MZ, and repeated calls return the same buffer.
 */
#include "kits/archive/carried_plugin.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kits/archive/plugin.h"
#include "resources/resource_ids.h"

namespace archive {
namespace {

// Views the string's characters as bytes, for comparing with what unpacking returns.
std::vector<std::byte> Bytes(const std::string& text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

// `content` in the carried form, naming `named_size` as its size.
std::vector<std::byte> Packed(const std::string& content, uint32_t named_size) {
  // Leaves room for the size prefix plus zlib's worst-case bound, then trims to the length
  // compress2 reports.
  std::vector<std::byte> packed(4 + compressBound(static_cast<uLong>(content.size())));
  // Writes named_size lowest byte first; 300 (0x12C) becomes 0x2C, 0x01, 0, 0.
  for (int i = 0; i < 4; ++i) packed[i] = static_cast<std::byte>((named_size >> (8 * i)) & 0xFF);
  // Goes in as the room after the prefix and comes back as the stream's real length.
  uLongf length = static_cast<uLongf>(packed.size() - 4);
  compress2(reinterpret_cast<Bytef*>(packed.data() + 4), &length, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 9);
  packed.resize(4 + length);
  return packed;
}

TEST(CarriedPluginTest, OnlyAWholeStreamOfTheNamedSizeUnpacks) {
  std::string content;
  // Lines such as "plug-in bytes 919" (i = 1 gives 7919 % 1000 = 919) repeat from a thousand
  // numbers, so the content compresses well.
  for (int i = 0; i < 5000; ++i) content += "plug-in bytes " + std::to_string(i * 7919 % 1000) + "\n";
  const auto size = static_cast<uint32_t>(content.size());
  const std::vector<std::byte> whole = Packed(content, size);

  const std::optional<std::vector<std::byte>> unpacked = UnpackResourceBytes(whole);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, Bytes(content));

  // Three single-edit copies: the last byte dropped, a zero appended, and one bit flipped
  // mid-stream.
  std::vector<std::byte> truncated = whole, longer = whole, flipped = whole;
  truncated.pop_back();
  longer.push_back(std::byte{0});
  flipped[whole.size() / 2] ^= std::byte{0x10};
  const struct {
    const char* name;
    std::vector<std::byte> packed;
  } damaged[] = {
      {"nothing", {}},
      {"the size alone", {whole.begin(), whole.begin() + 4}},
      {"a stream that ends early", truncated},
      {"bytes after the stream", longer},
      {"a changed byte", flipped},
      {"a size one too large", Packed(content, size + 1)},
      {"a size one too small", Packed(content, size - 1)},
      {"a size of zero", Packed(content, 0)},
      {"a size beyond any plug-in", Packed(content, 0xFFFFFFFFu)},
      {"not a zlib stream", [&] {
         // Keeps a valid size prefix but follows it with the raw text instead of a zlib stream.
         std::vector<std::byte> raw(whole.begin(), whole.begin() + 4);
         const std::vector<std::byte> text = Bytes(content);
         raw.insert(raw.end(), text.begin(), text.end());
         return raw;
       }()},
  };
  for (const auto& c : damaged) {
    EXPECT_FALSE(UnpackResourceBytes(c.packed)) << c.name;
  }
}

TEST(CarriedPluginTest, TheExecutableCarriesThePlugInDeflatedAndGivesItUnpacked) {
  // The packed bytes as stored in the executable's own resource, used only to compare sizes.
  const std::span<const std::byte> packed = FindModuleResource(GetModuleHandleW(nullptr), IDR_ARCHIVE_PLUGIN, L"CUSTOM");
  const std::span<const std::byte> plugin = CarriedPlugin();
  ASSERT_GT(plugin.size(), 100000u);
  EXPECT_EQ(std::to_integer<char>(plugin[0]), 'M');
  EXPECT_EQ(std::to_integer<char>(plugin[1]), 'Z');
  // Deflated storage must save at least a quarter of the plug-in's size.
  EXPECT_LT(packed.size(), plugin.size() * 3 / 4) << "stored deflated";
  // A second call returns the same data pointer, so the plug-in is unpacked only once.
  EXPECT_EQ(CarriedPlugin().data(), plugin.data()) << "unpacked once";
}

}  // namespace
}  // namespace archive
