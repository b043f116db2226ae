// The identifier record that the maker's device-identifier library writes:
// 70 bytes holding two NUL-terminated texts at fixed places. The Vesko
// instance's record carries the Vesko identifier in its first field; the Nolv
// instance's carries nolv40 and nolv32.
#pragma once

#include <array>
#include <cstddef>
#include <string>

inline constexpr size_t kVeskoRecordSize = 70;

// Bytes 0-36: at most 36 characters; bytes 37-69: at most 32.
inline constexpr size_t kVeskoFirstFieldChars = 36;
inline constexpr size_t kVeskoSecondFieldOffset = 37;
inline constexpr size_t kVeskoSecondFieldChars = 32;

using VeskoRecord = std::array<char, kVeskoRecordSize>;

// Each field's text up to its NUL, never past the field's last character.
std::string VeskoFirstField(const char* record);
std::string VeskoSecondField(const char* record);
inline std::string VeskoFirstField(const VeskoRecord& record) { return VeskoFirstField(record.data()); }
inline std::string VeskoSecondField(const VeskoRecord& record) { return VeskoSecondField(record.data()); }
