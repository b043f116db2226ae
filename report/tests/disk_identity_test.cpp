#include "report/utils/disk_identity.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ZRMacID {
namespace {

// Writes `text` into identify words from `first_word` on as a drive does:
// the first character of each pair in the word's high (second) byte.
void PutAtaText(std::vector<uint8_t>& identify, int first_word, const std::string& text) {
  for (size_t i = 0; i < text.size(); i += 2) {
    const size_t low = static_cast<size_t>(first_word) * 2 + i;
    identify[low + 1] = static_cast<uint8_t>(text[i]);
    identify[low] = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : ' ';
  }
}

TEST(AtaString, SwapsEachWordsBytes) {
  std::vector<uint8_t> identify(512, 0);
  const uint8_t stored[] = {'1', 'S', '2', 'Z'};
  std::memcpy(&identify[20], stored, sizeof stored);
  EXPECT_EQ(AtaString(identify, 10, 11), "S1Z2");
}

TEST(AtaString, TakesSerialFirmwareAndModelTrimmingOnlyTrailingSpaces) {
  std::vector<uint8_t> identify(512, 0);
  PutAtaText(identify, 10, "  WD-WCC4N1234567   ");
  PutAtaText(identify, 23, "CC47    ");
  PutAtaText(identify, 27, "ST1000DM003-1CH162                      ");
  const DiskIdentity identity = DiskIdentityFromIdentifyData(identify);
  EXPECT_EQ(identity.serial, "  WD-WCC4N1234567");
  EXPECT_EQ(identity.firmware, "CC47");
  EXPECT_EQ(identity.model, "ST1000DM003-1CH162");
}

TEST(DescriptorString, ReadsPlainAndHexTextsWithinTheReturnedBytes) {
  constexpr uint32_t kTextOffset = 40;
  const struct {
    const char* name;
    std::string text;  // placed at kTextOffset, followed by a zero byte
    bool swap;
    std::string expected;
  } cases[] = {
      {"plain serial swapped pairwise", "S1Z2", true, "1S2Z"},
      {"odd length loses its last character", "ABC", true, "BA"},
      {"hex-encoded serial decoded then swapped", "3153325a", true, "S1Z2"},
      {"hex digits in upper case", "3153325A", true, "S1Z2"},
      {"hex padding spaces trimmed after the swap", "202020205a31", true, "1Z"},
      {"hex of unprintable bytes read as plain text", "1234", true, "2143"},
      {"model trimmed, not swapped", "  Model X  ", false, "Model X"},
      {"unprintable character gives nothing", std::string("AB\x01") + "C", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> descriptor(kTextOffset + c.text.size() + 8, 0);
    std::memcpy(&descriptor[kTextOffset], c.text.data(), c.text.size());
    EXPECT_EQ(DescriptorString(descriptor, kTextOffset, c.swap), c.expected) << c.name;
  }

  std::vector<uint8_t> descriptor(64, 'Q');
  EXPECT_EQ(DescriptorString(descriptor, 0, false), "") << "offset 0";
  EXPECT_EQ(DescriptorString(descriptor, 64, false), "") << "offset at the end";
  EXPECT_EQ(DescriptorString(descriptor, 0xFFFFFFF0u, false), "") << "offset far out";
  // No zero byte before the end of what the device returned: the text stops
  // there and nothing beyond it is read.
  const std::vector<uint8_t> returned(descriptor.begin(), descriptor.begin() + 44);
  EXPECT_EQ(DescriptorString(returned, 40, false), "QQQQ");
}

std::vector<uint8_t> MakeDescriptor(const std::string& model, const std::string& firmware,
                                    const std::string& serial) {
  std::vector<uint8_t> bytes(sizeof(STORAGE_DEVICE_DESCRIPTOR), 0);
  STORAGE_DEVICE_DESCRIPTOR header{};
  header.Version = sizeof header;
  auto append = [&bytes](const std::string& text) {
    const auto offset = static_cast<DWORD>(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return offset;
  };
  header.ProductIdOffset = append(model);
  header.ProductRevisionOffset = append(firmware);
  header.SerialNumberOffset = append(serial);
  header.Size = static_cast<DWORD>(bytes.size());
  std::memcpy(bytes.data(), &header, sizeof header);
  return bytes;
}

TEST(StorageDescriptor, GivesModelFirmwareAndSwappedSerial) {
  const auto identity = DiskIdentityFromStorageDescriptor(MakeDescriptor("Samsung SSD 860", "RVT04B6Q", "S1Z2"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->model, "Samsung SSD 860");
  EXPECT_EQ(identity->firmware, "RVT04B6Q");
  EXPECT_EQ(identity->serial, "1S2Z");
}

TEST(StorageDescriptor, NeedsALetterOrDigitFirstOrTwentiethInTheSerial) {
  EXPECT_FALSE(DiskIdentityFromStorageDescriptor(MakeDescriptor("Model", "FW", "-+-+")));
  EXPECT_FALSE(DiskIdentityFromStorageDescriptor(MakeDescriptor("Model", "FW", "")));
  // 20 characters after the swap, the first not alphanumeric, the last one is.
  const auto identity =
      DiskIdentityFromStorageDescriptor(MakeDescriptor("Model", "FW", "-_-_-_-_-_-_-_-_-_9-"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->serial, "_-_-_-_-_-_-_-_-_--9");
}

TEST(StorageDescriptor, ToleratesOffsetsBeyondTheReturnedBytes) {
  std::vector<uint8_t> descriptor = MakeDescriptor("Model", "FW", "SERIAL01");
  descriptor.resize(sizeof(STORAGE_DEVICE_DESCRIPTOR));  // the device returned only the header
  EXPECT_FALSE(DiskIdentityFromStorageDescriptor(descriptor));
  descriptor.resize(8);
  EXPECT_FALSE(DiskIdentityFromStorageDescriptor(descriptor));
}

}  // namespace
}  // namespace ZRMacID
