/*
 * Assembles a ZIP archive in memory from named members, each stored as it is or raw-deflated with
 * zlib. BuildZip writes each member's local header and data in turn, and builds its
 * central-directory entry in a separate buffer. It then appends that directory and the end record
 * pointing back to it. The directory's offset is only known once every member has been written.
 */
#include "kits/ui/tests/zip_builder.h"

#include <zlib.h>

namespace ui_test {
namespace {

// Little-endian, as ZIP fields are: 0x1234 is written as the bytes 0x34 then 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

std::string Deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, which is
  // the form a ZIP member holds.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound bounds the output for the whole input, so one Z_FINISH call fits. The string is
  // then cut down to total_out.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::vector<uint8_t> BuildZip(const std::vector<ZipMember>& members) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> directory;
  for (const auto& member : members) {
    const std::string packed = member.deflate ? Deflate(member.data) : member.data;
    // The CRC is taken over the unpacked data, as the format requires.
    const uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(member.data.data()),
                               static_cast<uInt>(member.data.size()));
    const uint16_t method = member.deflate ? 8 : 0;
    // Kept for the directory entry, which points back at this local header.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034b50);
    Put16(out, 20);
    // The member's flags go into both headers unchanged.
    Put16(out, member.flags);
    Put16(out, method);
    Put32(out, 0);  // time and date
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(packed.size()));
    Put32(out, static_cast<uint32_t>(member.data.size()));
    Put16(out, static_cast<uint16_t>(member.name.size()));
    Put16(out, 0);
    out.insert(out.end(), member.name.begin(), member.name.end());
    out.insert(out.end(), packed.begin(), packed.end());

    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, member.flags);
    Put16(directory, method);
    Put32(directory, 0);
    Put32(directory, crc);
    Put32(directory, static_cast<uint32_t>(packed.size()));
    Put32(directory, static_cast<uint32_t>(member.data.size()));
    Put16(directory, static_cast<uint16_t>(member.name.size()));
    Put16(directory, 0);  // extra
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory.insert(directory.end(), member.name.begin(), member.name.end());
  }
  // The directory starts right after the last member's data, and the end record gives this offset
  // and the directory's size.
  const uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054b50);
  // The disk numbers are zero, and the member count is written twice: the members on this disk and
  // the members in total.
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(members.size()));
  Put16(out, static_cast<uint16_t>(members.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directory_offset);
  Put16(out, 0);
  return out;
}

}  // namespace ui_test
