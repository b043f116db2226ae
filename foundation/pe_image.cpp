/*
 * Checks PE headers in a byte buffer by copying each header out with bounds-checked reads, never
 * by casting into the buffer, so short or unaligned data only makes the check fail.
 * IsPeImageForMachine walks from the DOS header to the NT signature, the file header, the optional
 * header's magic and the section table, in that order, and rejects at the first mismatch.
 */
#include "foundation/pe_image.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace {

template <typename T>
bool ReadAt(std::string_view bytes, size_t offset, T& value) {
  // The check is written as a subtraction, so a huge offset cannot wrap offset + sizeof(T) around.
  // For example, with 100 bytes and offset 96, a 4-byte DWORD fits but a 20-byte file header does
  // not.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

bool Is64BitMachine(uint16_t machine) {
  return machine == IMAGE_FILE_MACHINE_AMD64 || machine == IMAGE_FILE_MACHINE_ARM64 ||
         machine == IMAGE_FILE_MACHINE_IA64;
}

}  // namespace

bool IsPeImageForMachine(std::string_view bytes, uint16_t machine) {
  IMAGE_DOS_HEADER dos{};
  if (!ReadAt(bytes, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) return false;

  const size_t nt_offset = static_cast<size_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER file{};
  if (!ReadAt(bytes, nt_offset, signature) || signature != IMAGE_NT_SIGNATURE ||
      !ReadAt(bytes, nt_offset + sizeof signature, file)) {
    return false;
  }
  if (file.Machine != machine || (file.Characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) == 0) return false;

  const size_t optional_offset = nt_offset + sizeof signature + sizeof file;
  WORD magic = 0;
  if (file.SizeOfOptionalHeader < sizeof magic || !ReadAt(bytes, optional_offset, magic)) return false;
  const WORD expected_magic =
      Is64BitMachine(machine) ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC;
  if (magic != expected_magic) return false;

  const size_t sections_offset = optional_offset + file.SizeOfOptionalHeader;
  const size_t sections_size = static_cast<size_t>(file.NumberOfSections) * sizeof(IMAGE_SECTION_HEADER);
  return sections_offset <= bytes.size() && bytes.size() - sections_offset >= sections_size;
}
