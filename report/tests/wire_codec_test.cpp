// The tagged binary encoding byte for byte: compact integers, strings, heads
// of small and large tags, byte lists, lookups that skip smaller tags, and
// malformed input that must end in kWireMalformed with the reader's text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "report/tests/wire_test_bytes.h"
#include "report/wire/wire_reader.h"
#include "report/wire/wire_types.h"
#include "report/wire/wire_writer.h"

namespace Trovel {
namespace {

using testing::Hex;
using testing::ToHex;

WireReader ReaderOver(const std::string& bytes) {
  WireReader reader;
  EXPECT_EQ(reader.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size())), kWireOk);
  return reader;
}

TEST(WireCodec, WritesTheDocumentedExamples) {
  WireWriter abc;
  ASSERT_EQ(abc.WriteString("abc", 3), kWireOk);
  EXPECT_EQ(ToHex(abc.bytes()), "36 03 61 62 63");

  WireWriter time;
  ASSERT_EQ(time.WriteInt64(1700000000000, 7), kWireOk);
  EXPECT_EQ(ToHex(time.bytes()), "73 00 00 01 8B CF E5 68 00");

  WireWriter large_tag;
  ASSERT_EQ(large_tag.WriteInt32(1, 20), kWireOk);
  EXPECT_EQ(ToHex(large_tag.bytes()), "F0 14 01");
}

// Each value is written through the widest writer at tag 4, then read back
// at every width that can hold it.
TEST(WireCodec, IntegersTakeTheirSmallestFormAndReadBackAtEveryWidth) {
  const struct {
    int64_t value;
    const char* encoding;
  } cases[] = {
      {0, "4C"},
      {-1, "40 FF"},
      {127, "40 7F"},
      {128, "41 00 80"},
      {-129, "41 FF 7F"},
      {32767, "41 7F FF"},
      {32768, "42 00 00 80 00"},
      {-32769, "42 FF FF 7F FF"},
      {2147483647, "42 7F FF FF FF"},
      {2147483648LL, "43 00 00 00 00 80 00 00 00"},
      {INT64_MIN, "43 80 00 00 00 00 00 00 00"},
  };
  for (const auto& c : cases) {
    WireWriter writer;
    ASSERT_EQ(writer.WriteInt64(c.value, 4), kWireOk);
    EXPECT_EQ(ToHex(writer.bytes()), c.encoding) << c.value;
    const std::string bytes(writer.bytes().view());

    int64_t as64 = 99;
    WireReader reader = ReaderOver(bytes);
    EXPECT_EQ(reader.ReadInt64(as64, 4, true), kWireOk) << c.value;
    EXPECT_EQ(as64, c.value);
    if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
      int32_t as32 = 99;
      reader = ReaderOver(bytes);
      EXPECT_EQ(reader.ReadInt32(as32, 4, true), kWireOk) << c.value;
      EXPECT_EQ(as32, c.value);
    }
    if (c.value >= INT16_MIN && c.value <= INT16_MAX) {
      int16_t as16 = 99;
      reader = ReaderOver(bytes);
      EXPECT_EQ(reader.ReadInt16(as16, 4, true), kWireOk) << c.value;
      EXPECT_EQ(as16, c.value);
    }
    if (c.value >= INT8_MIN && c.value <= INT8_MAX) {
      int8_t as8 = 99;
      reader = ReaderOver(bytes);
      EXPECT_EQ(reader.ReadInt8(as8, 4, true), kWireOk) << c.value;
      EXPECT_EQ(as8, c.value);
    }
  }
}

TEST(WireCodec, NarrowReadersRefuseWiderForms) {
  const struct {
    std::string bytes;
    int width;
    const char* text;
  } cases[] = {
      {Hex("41 00 80"), 8, "read 'Char' type mismatch, tag: "},
      {Hex("42 00 00 80 00"), 16, "read 'Short' type mismatch, tag:"},
      {Hex("43 00 00 00 00 80 00 00 00"), 32, "read 'Int32' type mismatch, tag:"},
      {Hex("46 00"), 64, "read 'Int64' type mismatch, tag:"},
  };
  for (const auto& c : cases) {
    WireReader reader = ReaderOver(c.bytes);
    int result = 0;
    int8_t v8;
    int16_t v16;
    int32_t v32;
    int64_t v64;
    switch (c.width) {
      case 8: result = reader.ReadInt8(v8, 4, true); break;
      case 16: result = reader.ReadInt16(v16, 4, true); break;
      case 32: result = reader.ReadInt32(v32, 4, true); break;
      default: result = reader.ReadInt64(v64, 4, true);
    }
    EXPECT_EQ(result, kWireMalformed) << c.width;
    EXPECT_EQ(std::string(reader.error_text()).substr(0, 31), std::string(c.text).substr(0, 31)) << c.width;
  }
}

TEST(WireCodec, EightBitWriterUsesZeroTypeOrOneByte) {
  WireWriter writer;
  ASSERT_EQ(writer.WriteInt8(0, 8), kWireOk);
  ASSERT_EQ(writer.WriteInt8(1, 8), kWireOk);
  ASSERT_EQ(writer.WriteInt8(-128, 8), kWireOk);
  EXPECT_EQ(ToHex(writer.bytes()), "8C 80 01 80 80");
}

TEST(WireCodec, StringsOf255And256BytesTakeShortAndLongForms) {
  for (size_t length : {0, 255, 256, 70000}) {
    const std::string text(length, 'x');
    WireWriter writer;
    ASSERT_EQ(writer.WriteString(text, 2), kWireOk);
    const std::string bytes(writer.bytes().view());
    if (length < 256) {
      EXPECT_EQ(ToHex(bytes.substr(0, 2)), "26 " + ToHex(std::string(1, static_cast<char>(length))));
      EXPECT_EQ(bytes.size(), 2 + length);
    } else {
      const std::string expected_length = length == 256 ? "00 00 01 00" : "00 01 11 70";
      EXPECT_EQ(ToHex(bytes.substr(0, 5)), "27 " + expected_length);
      EXPECT_EQ(bytes.size(), 5 + length);
    }
    WireBytes read_back;
    ASSERT_TRUE(read_back.Assign("stale", 5));
    WireReader reader = ReaderOver(bytes);
    ASSERT_EQ(reader.ReadString(read_back, 2, true), kWireOk) << length;
    EXPECT_EQ(read_back.view(), text);
  }
}

TEST(WireCodec, Tag14TakesOneHeadByteAndTag15Two) {
  WireWriter writer;
  ASSERT_EQ(writer.WriteInt8(5, 14), kWireOk);
  ASSERT_EQ(writer.WriteInt8(6, 15), kWireOk);
  ASSERT_EQ(writer.WriteString("", 255), kWireOk);
  EXPECT_EQ(ToHex(writer.bytes()), "E0 05 F0 0F 06 F6 FF 00");

  WireReader reader = ReaderOver(std::string(writer.bytes().view()));
  int8_t at14 = 0;
  int8_t at15 = 0;
  WireBytes at255;
  EXPECT_EQ(reader.ReadInt8(at14, 14, true), kWireOk);
  EXPECT_EQ(reader.ReadInt8(at15, 15, true), kWireOk);
  EXPECT_EQ(reader.ReadString(at255, 255, true), kWireOk);
  EXPECT_EQ(at14, 5);
  EXPECT_EQ(at15, 6);
  EXPECT_EQ(reader.position(), reader.size());
}

TEST(WireCodec, ByteListsCarryAnElementHeadAndALength) {
  WireWriter empty;
  ASSERT_EQ(empty.WriteByteList(nullptr, 0, 6), kWireOk);
  EXPECT_EQ(ToHex(empty.bytes()), "6D 00 0C");

  WireWriter three;
  ASSERT_EQ(three.WriteByteList("\x01\x02\x03", 3, 1), kWireOk);
  EXPECT_EQ(ToHex(three.bytes()), "1D 00 00 03 01 02 03");

  WireBytes read_back;
  ASSERT_TRUE(read_back.Assign("stale", 5));
  WireReader reader = ReaderOver(Hex("6D 00 0C"));
  ASSERT_EQ(reader.ReadByteList(read_back, 6), kWireOk);
  EXPECT_TRUE(read_back.empty());
  reader = ReaderOver(std::string(three.bytes().view()));
  ASSERT_EQ(reader.ReadByteList(read_back, 1), kWireOk);
  EXPECT_EQ(ToHex(read_back), "01 02 03");
}

TEST(WireCodec, StringMapsKeepTheirOrderAndCounts) {
  WireMap map;
  ASSERT_EQ(map.Add("b", "1"), kWireOk);
  ASSERT_EQ(map.Add("a", ""), kWireOk);
  WireWriter writer;
  ASSERT_EQ(writer.WriteStringMap(map, 5), kWireOk);
  EXPECT_EQ(ToHex(writer.bytes()), "58 00 02 06 01 62 16 01 31 06 01 61 16 00");

  WireWriter empty;
  ASSERT_EQ(empty.WriteStringMap(WireMap(), 5), kWireOk);
  EXPECT_EQ(ToHex(empty.bytes()), "58 0C");

  // The generic reader keeps each entry encoded, head included.
  WireMap read_back("string");
  WireReader reader = ReaderOver(std::string(writer.bytes().view()));
  ASSERT_EQ(reader.ReadMap(read_back, 5, true), kWireOk);
  ASSERT_EQ(read_back.count(), 2u);
  EXPECT_EQ(ToHex(read_back.Key(0)), "06 01 62");
  EXPECT_EQ(ToHex(read_back.Value(1)), "16 00");
}

TEST(WireCodec, AbsentOptionalFieldLeavesTheDestinationAndTheNextTagReads) {
  WireWriter writer;
  ASSERT_EQ(writer.WriteInt32(7, 1), kWireOk);
  ASSERT_EQ(writer.WriteString("x", 3), kWireOk);
  const std::string bytes(writer.bytes().view());

  WireReader reader = ReaderOver(bytes);
  int32_t first = 0;
  int16_t absent_number = 42;
  WireBytes absent_text;
  ASSERT_TRUE(absent_text.Assign("kept", 4));
  WireMap absent_map;
  WireBytes present;
  EXPECT_EQ(reader.ReadInt32(first, 1, true), kWireOk);
  EXPECT_EQ(reader.ReadInt16(absent_number, 2, false), kWireOk);
  EXPECT_EQ(reader.ReadString(absent_text, 2, false), kWireOk);
  EXPECT_EQ(reader.ReadMap(absent_map, 2, false), kWireOk);
  EXPECT_EQ(reader.ReadString(present, 3, true), kWireOk);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(absent_number, 42);
  EXPECT_EQ(absent_text.view(), "kept");
  EXPECT_EQ(absent_map.count(), 0u);
  EXPECT_EQ(present.view(), "x");

  // Required, the same field is an error with the field's tag.
  reader = ReaderOver(bytes);
  EXPECT_EQ(reader.ReadInt16(absent_number, 2, true), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "require field not exist, tag: 2");
}

TEST(WireCodec, LookingForAnAbsentTagStopsBeforeTheLargerOne) {
  // Tags 0, 3 and 7.
  WireWriter writer;
  ASSERT_EQ(writer.WriteString("skip me", 0), kWireOk);
  ASSERT_EQ(writer.WriteInt64(1700000000000, 3), kWireOk);
  const uint32_t tag7_at = writer.bytes().size();
  ASSERT_EQ(writer.WriteInt8(9, 7), kWireOk);

  WireReader reader = ReaderOver(std::string(writer.bytes().view()));
  EXPECT_EQ(reader.SkipToTag(5), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "tag 5 not found");
  EXPECT_EQ(reader.position(), tag7_at);
  int8_t value = 0;
  EXPECT_EQ(reader.ReadInt8(value, 7, true), kWireOk);
  EXPECT_EQ(value, 9);
}

// A record holding a record, a list and a map is passed by one skip.
class Inner : public WireRecord {
 public:
  const char* type_name() const override { return "test.Inner"; }
  int Write(WireWriter& writer) const override { return writer.WriteInt32(value, 0); }
  int Read(WireReader& reader) override { return reader.ReadInt32(value, 0, true); }
  int32_t value = 0;
};

class Outer : public WireRecord {
 public:
  const char* type_name() const override { return "test.Outer"; }
  int Write(WireWriter& writer) const override {
    int result = writer.WriteRecord(inner);
    if (result == kWireOk) result = writer.WriteString("text", 1);
    WireMap map;
    if (result == kWireOk) result = map.Add("k", "v");
    if (result == kWireOk) result = writer.WriteStringMap(map, 2);
    return result;
  }
  int Read(WireReader& reader) override { return reader.ReadRecord(inner); }
  Inner inner;
};

TEST(WireCodec, NestedRecordsAreSkippedWholeAndReadBack) {
  Outer outer;
  outer.inner.value = 300;
  WireWriter writer;
  ASSERT_EQ(writer.WriteRecord(outer), kWireOk);
  ASSERT_EQ(writer.WriteInt8(1, 3), kWireOk);
  const std::string bytes(writer.bytes().view());
  EXPECT_EQ(ToHex(bytes.substr(0, 6)), "0A 0A 01 01 2C 0B");

  WireReader skipper = ReaderOver(bytes);
  ASSERT_EQ(skipper.ReadHead(0, true), kWireOk);
  ASSERT_EQ(skipper.head().type, kWireRecordBegin);
  ASSERT_EQ(skipper.SkipField(kWireRecordBegin), kWireOk);
  EXPECT_EQ(skipper.position(), bytes.size() - 2);

  Outer read_back;
  WireReader reader = ReaderOver(bytes);
  ASSERT_EQ(reader.ReadRecord(read_back), kWireOk);
  EXPECT_EQ(read_back.inner.value, 300);
  int8_t after = 0;
  EXPECT_EQ(reader.ReadInt8(after, 3, true), kWireOk);
  EXPECT_EQ(after, 1);
}

// Hostile input: every case ends in kWireMalformed with its text, without
// reading past the input or looping.
TEST(WireCodec, MalformedLengthsAndCountsEndWithMalformed) {
  enum Read { kString, kByteList, kMap, kList, kInt32AfterSkip, kRecord };
  const struct {
    const char* name;
    std::string bytes;
    Read read;
    const char* text;  // the first 31 characters
  } cases[] = {
      {"short string longer than input", Hex("06 05 61"), kString, "buffer overflow when peekBuf, o"},
      {"negative long string", Hex("07 FF FF FF FF 61"), kString, "invalid string size, tag: 0, si"},
      {"long string over the limit", Hex("07 06 40 00 01"), kString, "invalid string size, tag: 0, si"},
      {"string of another type", Hex("02 00 00 00 01"), kString, "read 'string' type mismatch, ta"},
      {"byte list longer than input", Hex("0D 00 02 00 10 01 02"), kByteList, "buffer overflow when peekBuf, o"},
      {"negative byte list length", Hex("0D 00 00 FF"), kByteList, "invalid size, tag: 0, type: 13,"},
      {"byte list element not type 0", Hex("0D 06 00 01 61"), kByteList, "type mismatch, tag: 0, type: 13"},
      {"byte list of another type", Hex("06 00"), kByteList, "type mismatch, tag: 0, type: 6"},
      {"negative map count", Hex("08 00 FF"), kMap, "invalid map, tag: 0, size: -1"},
      {"map without count", Hex("08 16 00"), kMap, "require field not exist, tag: 0"},
      {"map count beyond input", Hex("08 02 7F FF FF FF 06 00 16 00"), kMap, "buffer overflow when peekBuf, o"},
      {"negative list count", Hex("09 00 80"), kList, "invalid size, tag: 0, type: 9, "},
      {"list of another type", Hex("08 0C"), kList, "read 'vector' type mismatch, ta"},
      {"skipped string beyond input", Hex("07 7F FF FF F0 16 00"), kInt32AfterSkip,
       "require field not exist, tag: 1"},
      {"skipped unknown type", Hex("0E 10 01"), kInt32AfterSkip, "require field not exist, tag: 1"},
      {"record without end", Hex("0A 00 01 06 00"), kRecord, "buffer overflow when peekBuf, o"},
      {"record of another type", Hex("00 01"), kRecord, "read 'struct' type mismatch, ta"},
  };
  for (const auto& c : cases) {
    WireReader reader = ReaderOver(c.bytes);
    int result = 0;
    WireBytes text;
    WireMap map;
    WireList list;
    int32_t number = 0;
    Inner record;
    switch (c.read) {
      case kString: result = reader.ReadString(text, 0, true); break;
      case kByteList: result = reader.ReadByteList(text, 0); break;
      case kMap: result = reader.ReadMap(map, 0, true); break;
      case kList: result = reader.ReadList(list, 0, true); break;
      case kInt32AfterSkip: result = reader.ReadInt32(number, 1, true); break;
      case kRecord: result = reader.ReadRecord(record); break;
    }
    EXPECT_EQ(result, kWireMalformed) << c.name;
    EXPECT_EQ(std::string(reader.error_text()), std::string(c.text)) << c.name;
    EXPECT_LE(reader.position(), reader.size()) << c.name;
  }
}

TEST(WireCodec, SkipsRefuseUnknownTypesAndBadByteListElements) {
  WireReader reader = ReaderOver(Hex("00"));
  EXPECT_EQ(reader.SkipField(14), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "skipField with invalid type, ty");
  reader = ReaderOver(Hex("06 00 01 61"));
  EXPECT_EQ(reader.SkipField(kWireByteList), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "skipField with invalid type, ty");
  // A negative skipped length never moves the position backwards.
  reader = ReaderOver(Hex("FF FF FF FF 00"));
  EXPECT_EQ(reader.SkipField(kWireLongString), kWireMalformed);
  EXPECT_EQ(reader.position(), 4u);
}

TEST(WireCodec, DeeplyNestedListsAreRefusedWithoutExhaustingTheStack) {
  // 100000 lists each holding the next: "09 00 01" repeated.
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += Hex("09 00 01");
  bytes += Hex("0C");
  WireReader reader = ReaderOver(bytes);
  int32_t after = 0;
  EXPECT_EQ(reader.SkipToTag(1), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "nesting too deep, depth: 101");
  reader = ReaderOver(bytes);
  EXPECT_EQ(reader.ReadInt32(after, 1, true), kWireMalformed);

  // Shallow nesting is fine.
  std::string shallow;
  for (int i = 0; i < 50; ++i) shallow += Hex("09 00 01");
  shallow += Hex("0C 10 05");
  reader = ReaderOver(shallow);
  EXPECT_EQ(reader.ReadInt32(after, 1, true), kWireOk);
  EXPECT_EQ(after, 5);
}

TEST(WireCodec, ListsOfAHundredThousandElementsAreReadWhole) {
  // A list at tag 4 of 100,000 zero-form elements, then an integer at tag 5.
  constexpr int32_t kElements = 100000;
  WireWriter writer;
  ASSERT_EQ(writer.WriteHead(kWireList, 4), kWireOk);
  ASSERT_EQ(writer.WriteInt32(kElements, 0), kWireOk);
  for (int32_t i = 0; i < kElements; ++i) ASSERT_EQ(writer.WriteInt32(i % 2, 0), kWireOk);
  ASSERT_EQ(writer.WriteInt32(7, 5), kWireOk);
  WireReader reader = ReaderOver(std::string(writer.bytes().view()));
  WireList list;
  ASSERT_EQ(reader.ReadList(list, 4, true), kWireOk);
  ASSERT_EQ(list.count(), static_cast<uint32_t>(kElements));
  EXPECT_EQ(ToHex(list.Element(0)), "0C");
  EXPECT_EQ(ToHex(list.Element(kElements - 1)), "00 01");
  int32_t after = 0;
  EXPECT_EQ(reader.ReadInt32(after, 5, true), kWireOk);
  EXPECT_EQ(after, 7);
}

TEST(WireCodec, ReaderRefusesAMissingBufferOrNegativeLength) {
  WireReader reader;
  EXPECT_EQ(reader.SetBuffer(nullptr, 0), kWireBadArgument);
  EXPECT_EQ(reader.SetBuffer("x", -1), kWireBadArgument);
  EXPECT_EQ(reader.SetBuffer("", 0), kWireOk);
  int32_t value = 0;
  EXPECT_EQ(reader.ReadInt32(value, 0, true), kWireMalformed);
  EXPECT_STREQ(reader.error_text(), "require field not exist, tag: 0");
}

}  // namespace
}  // namespace Trovel
