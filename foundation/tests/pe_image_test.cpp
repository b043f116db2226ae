/*
 * Tests IsPeImageForMachine on hand-built header blobs and on the running test executable.
 * MinimalImage writes only the DOS header, the PE signature, the file header, the optional
 * header's magic and room for one section header; all other bytes are zero. Each table case
 * changes one field or the length, so a single rule decides whether the blob is accepted.
 */
#include "foundation/pe_image.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/executable_path.h"
#include "tests/support/process_runner.h"

namespace {

// Stored in e_lfanew. The PE signature sits at this offset and the file header 4 bytes after it.
constexpr size_t kNtOffset = 0x80;

// The headers of a small image for `machine`: DOS header, signature, file
// header, optional header and one section header.
std::string MinimalImage(WORD machine, WORD magic) {
  const WORD optional_size = magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? sizeof(IMAGE_OPTIONAL_HEADER64)
                                                                    : sizeof(IMAGE_OPTIONAL_HEADER32);
  // For x64 the size is 0x80 + 4 + 20 + 240 + 40 = 432 bytes. With the 224-byte 32-bit optional
  // header it is 416 bytes.
  std::string bytes(kNtOffset + 4 + sizeof(IMAGE_FILE_HEADER) + optional_size + sizeof(IMAGE_SECTION_HEADER), '\0');
  IMAGE_DOS_HEADER dos{};
  dos.e_magic = IMAGE_DOS_SIGNATURE;
  dos.e_lfanew = kNtOffset;
  std::memcpy(bytes.data(), &dos, sizeof dos);
  const DWORD signature = IMAGE_NT_SIGNATURE;
  std::memcpy(bytes.data() + kNtOffset, &signature, sizeof signature);
  IMAGE_FILE_HEADER file{};
  file.Machine = machine;
  file.NumberOfSections = 1;
  file.SizeOfOptionalHeader = optional_size;
  file.Characteristics = IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_DLL;
  std::memcpy(bytes.data() + kNtOffset + 4, &file, sizeof file);
  // Only the optional header's Magic field is written; the rest of it and the section header stay
  // zero.
  std::memcpy(bytes.data() + kNtOffset + 4 + sizeof file, &magic, sizeof magic);
  return bytes;
}

std::string MinimalX64Image() { return MinimalImage(IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC); }

template <typename T>
void Put(std::string& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

}  // namespace

// Each case changes one field or the length of a fresh x64 image, and expects acceptance only when
// nothing was changed.
TEST(PeImage, AcceptsOnlyWholeImagesOfTheExpectedMachine) {
  const size_t file_header = kNtOffset + 4;
  const size_t characteristics = file_header + offsetof(IMAGE_FILE_HEADER, Characteristics);
  const size_t sections = file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections);
  const size_t magic = file_header + sizeof(IMAGE_FILE_HEADER);
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    bool accepted;
  };
  // 0x3C is the offset of e_lfanew in IMAGE_DOS_HEADER. Two sections need 80 bytes of section
  // table, but only 40 follow the optional header. Resizing to kNtOffset + 8 keeps the signature
  // and just 4 of the file header's 20 bytes.
  const Case cases[] = {
      {"as built", [](std::string&) {}, true},
      {"no MZ", [](std::string& b) { b[0] = 'X'; }, false},
      {"header offset past the end", [](std::string& b) { Put<LONG>(b, 0x3C, 0x10000); }, false},
      {"negative header offset", [](std::string& b) { Put<LONG>(b, 0x3C, -4); }, false},
      {"no PE signature", [&](std::string& b) { b[kNtOffset] = 'N'; }, false},
      {"32-bit machine", [&](std::string& b) { Put<WORD>(b, file_header, IMAGE_FILE_MACHINE_I386); }, false},
      {"not executable", [&](std::string& b) { Put<WORD>(b, characteristics, IMAGE_FILE_DLL); }, false},
      {"32-bit optional header", [&](std::string& b) { Put<WORD>(b, magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC); }, false},
      {"section table past the end", [&](std::string& b) { Put<WORD>(b, sections, 2); }, false},
      {"cut inside the file header", [&](std::string& b) { b.resize(kNtOffset + 8); }, false},
      {"empty", [](std::string& b) { b.clear(); }, false},
  };
  for (const auto& c : cases) {
    std::string image = MinimalX64Image();
    c.change(image);
    EXPECT_EQ(IsPeImageForMachine(image, IMAGE_FILE_MACHINE_AMD64), c.accepted) << c.name;
  }
  // A 32-bit blob passes when I386 is the machine asked for, so the machine comes from the
  // argument.
  EXPECT_TRUE(IsPeImageForMachine(MinimalImage(IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC),
                                  IMAGE_FILE_MACHINE_I386));
}

TEST(PeImage, TheRunningProgramIsAnX64Image) {
  // The test's own executable must pass for AMD64 and fail for I386.
  const std::string own = test_support::ReadFileBytes(GetExePath());
  EXPECT_TRUE(IsPeImageForMachine(own, IMAGE_FILE_MACHINE_AMD64));
  EXPECT_FALSE(IsPeImageForMachine(own, IMAGE_FILE_MACHINE_I386));
}
