// MD5 digests (RFC 1321) as 32 upper-case hexadecimal digits: the check of the
// appended install configuration and of every downloaded component archive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

struct Md5Context {
  uint32_t state[4];
  uint64_t bit_count;
  uint8_t buffer[64];
};

void Md5Init(Md5Context& context);
void Md5Update(Md5Context& context, const void* data, uint32_t length);
void Md5Final(Md5Context& context, uint8_t digest[16]);
// One 64-byte block into the four chaining words.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);

// Finishes `context` and gives its digest in the form below.
std::string Md5HexDigest(Md5Context& context);

std::string Md5String(const void* data, uint32_t length);

// The digest of the file's bytes, read as a stream; "null" when the file
// cannot be opened or read to its end, which never equals a digest.
std::string Md5File(const std::wstring& path);

// The same for a file the caller holds open for reading, from its first byte;
// the file position is left at its end.
std::string Md5OpenFile(HANDLE file);

// True when two hexadecimal digests are the same, in either case.
bool Md5DigestsEqual(std::string_view a, std::string_view b);
