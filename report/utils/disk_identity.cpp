#include "report/utils/disk_identity.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "report/utils/device_id_constants.h"
#include "report/utils/win_handle.h"

namespace ZRMacID {
namespace {

constexpr size_t kIdentifyBytes = IDENTIFY_BUFFER_SIZE;  // 512
// SENDCMDINPARAMS without its one-byte buffer, and SENDCMDOUTPARAMS' header.
constexpr DWORD kCommandInBytes = sizeof(SENDCMDINPARAMS) - 1;        // 32
constexpr size_t kCommandOutHeader = offsetof(SENDCMDOUTPARAMS, bBuffer);  // 16
constexpr uint8_t kIdentifyDevice = ID_CMD;                           // 0xEC
constexpr uint8_t kIdentifyPacketDevice = ATAPI_ID_CMD;               // 0xA1

bool IsPrintable(uint8_t c) { return c >= 0x20 && c < 0x7F; }
bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string TrimSpace(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(static_cast<uint8_t>(text[begin]))) ++begin;
  while (end > begin && IsSpace(static_cast<uint8_t>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Hexadecimal digits of printable characters up to the end of the text;
// absent when a character or a decoded byte does not fit that reading.
std::optional<std::string> DecodeHexText(std::span<const uint8_t> text) {
  std::string decoded;
  int value = 0;
  bool high_nibble_pending = false;
  for (uint8_t raw : text) {
    if (raw == 0) break;
    const uint8_t c = (raw >= 'A' && raw <= 'Z') ? static_cast<uint8_t>(raw - 'A' + 'a') : raw;
    const int digit = IsSpace(c) ? 0 : HexDigit(c);
    if (digit < 0) return std::nullopt;
    if (!high_nibble_pending) {
      value = digit;
      high_nibble_pending = true;
      continue;
    }
    value = value * 16 + digit;
    high_nibble_pending = false;
    if (value != 0 && !IsPrintable(static_cast<uint8_t>(value))) return std::nullopt;
    decoded.push_back(static_cast<char>(value));
  }
  // A decoded zero byte ends the text.
  return decoded.substr(0, decoded.find('\0'));
}

// Printable characters up to the end of the text; empty when a character
// that is not printable comes first.
std::string CopyPrintableText(std::span<const uint8_t> text) {
  std::string copy;
  for (uint8_t c : text) {
    if (c == 0) break;
    if (!IsPrintable(c)) return {};
    copy.push_back(static_cast<char>(c));
  }
  return copy;
}

std::wstring DevicePath(const wchar_t* prefix, int index, const wchar_t* suffix = L"") {
  return prefix + std::to_wstring(index) + suffix;
}

Trovel::FileHandle OpenDevice(const std::wstring& path, DWORD access, DWORD share) {
  return Trovel::FileHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr));
}

void TakeIdentity(const DiskIdentity& identity, std::string& serial, std::string& model, std::string& firmware) {
  serial = identity.serial;
  model = identity.model;
  firmware = identity.firmware;
}

// The buffer size an identify answer reports.
DWORD AnswerBufferSize(const uint8_t* answer) {
  DWORD size = 0;
  std::memcpy(&size, answer + offsetof(SENDCMDOUTPARAMS, cBufferSize), sizeof size);
  return size;
}

bool QuerySmartVersion(HANDLE drive, GETVERSIONINPARAMS& version) {
  DWORD returned = 0;
  return DeviceIoControl(drive, SMART_GET_VERSION, nullptr, 0, &version, sizeof version, &returned, nullptr);
}

}  // namespace

std::string AtaString(std::span<const uint8_t> identify_data, int first_word, int last_word) {
  std::string text;
  for (int word = first_word; word <= last_word; ++word) {
    const size_t low = static_cast<size_t>(word) * 2;
    if (low + 1 >= identify_data.size()) break;
    text.push_back(static_cast<char>(identify_data[low + 1]));
    text.push_back(static_cast<char>(identify_data[low]));
  }
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

DiskIdentity DiskIdentityFromIdentifyData(std::span<const uint8_t> identify_data) {
  DiskIdentity identity;
  identity.serial = AtaString(identify_data, 10, 19);
  identity.firmware = AtaString(identify_data, 23, 26);
  identity.model = AtaString(identify_data, 27, 46);
  return identity;
}

std::string DescriptorString(std::span<const uint8_t> descriptor, uint32_t offset, bool swap) {
  if (offset == 0 || offset >= descriptor.size()) return {};
  // The text ends at its zero byte or, at the latest, at the end of the bytes
  // the device returned.
  const std::span<const uint8_t> text = descriptor.subspan(offset);
  std::string result;
  if (std::optional<std::string> decoded = DecodeHexText(text)) {
    result = std::move(*decoded);
  } else {
    result = CopyPrintableText(text);
  }
  if (swap) {
    for (size_t i = 0; i + 1 < result.size(); i += 2) std::swap(result[i], result[i + 1]);
    // With an odd length the last character trades places with the end.
    if (result.size() % 2 == 1) result.pop_back();
  }
  return TrimSpace(result);
}

std::optional<DiskIdentity> DiskIdentityFromStorageDescriptor(std::span<const uint8_t> descriptor) {
  STORAGE_DEVICE_DESCRIPTOR header{};
  if (descriptor.size() < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType)) return std::nullopt;
  std::memcpy(&header, descriptor.data(), std::min(descriptor.size(), sizeof header));
  DiskIdentity identity;
  identity.model = DescriptorString(descriptor, header.ProductIdOffset, false);
  identity.firmware = DescriptorString(descriptor, header.ProductRevisionOffset, false);
  identity.serial = DescriptorString(descriptor, header.SerialNumberOffset, true);
  const std::string& serial = identity.serial;
  const bool readable = (!serial.empty() && IsAlnum(serial[0])) || (serial.size() > 19 && IsAlnum(serial[19]));
  if (!readable) return std::nullopt;
  return identity;
}

bool GetDiskIdBySmart(std::string& serial, std::string& model, std::string& firmware) {
  for (int drive_number = 0; drive_number < kMaxDiskDevices; ++drive_number) {
    Trovel::FileHandle drive = OpenDevice(DevicePath(kPhysicalDrivePath, drive_number),
                                          GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!drive.valid()) continue;
    GETVERSIONINPARAMS version{};
    if (!QuerySmartVersion(drive.get(), version) || version.bIDEDeviceMap == 0) continue;

    SENDCMDINPARAMS command{};
    command.cBufferSize = kIdentifyBytes;
    command.irDriveRegs.bSectorCountReg = 1;
    command.irDriveRegs.bDriveHeadReg = (drive_number % 2 == 0) ? 0xA0 : 0xB0;
    const bool packet_device = ((static_cast<unsigned>(version.bIDEDeviceMap) >> (drive_number + 4)) & 1) != 0;
    command.irDriveRegs.bCommandReg = packet_device ? kIdentifyPacketDevice : kIdentifyDevice;
    command.bDriveNumber = static_cast<BYTE>(drive_number);
    uint8_t answer[kCommandOutHeader + kIdentifyBytes] = {};
    DWORD returned = 0;
    if (DeviceIoControl(drive.get(), SMART_RCV_DRIVE_DATA, &command, kCommandInBytes, answer, sizeof answer,
                        &returned, nullptr) &&
        AnswerBufferSize(answer) > kMinIdentifyAnswerSize) {
      TakeIdentity(DiskIdentityFromIdentifyData({answer + kCommandOutHeader, kIdentifyBytes}), serial, model,
                   firmware);
      return true;
    }
  }
  return false;
}

bool GetDiskIdByScsi(std::string& serial, std::string& model, std::string& firmware) {
  constexpr size_t kHeaderBytes = sizeof(SRB_IO_CONTROL);                              // 28
  constexpr DWORD kRequestBytes = kHeaderBytes + kCommandInBytes;                      // 60
  constexpr size_t kAnswerBytes = kHeaderBytes + sizeof(SENDCMDOUTPARAMS) + kIdentifyBytes;  // 557
  for (int port = 0; port < kMaxDiskDevices; ++port) {
    Trovel::FileHandle scsi = OpenDevice(DevicePath(kScsiPortPath, port, L":"), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!scsi.valid()) continue;
    bool found = false;
    // Both targets are asked; a disk on the second replaces one on the first.
    for (BYTE target = 0; target < 2; ++target) {
      uint8_t buffer[kAnswerBytes] = {};
      SRB_IO_CONTROL header{};
      header.HeaderLength = kHeaderBytes;
      std::memcpy(header.Signature, kScsiMiniportSignature, sizeof header.Signature);
      header.Timeout = kScsiMiniportTimeout;
      header.ControlCode = kScsiMiniportIdentify;
      header.Length = sizeof(SENDCMDOUTPARAMS) + kIdentifyBytes;
      std::memcpy(buffer, &header, sizeof header);
      SENDCMDINPARAMS command{};
      command.irDriveRegs.bCommandReg = kIdentifyDevice;
      command.bDriveNumber = target;
      std::memcpy(buffer + kHeaderBytes, &command, kCommandInBytes);
      DWORD returned = 0;
      if (!DeviceIoControl(scsi.get(), IOCTL_SCSI_MINIPORT, buffer, kRequestBytes, buffer, sizeof buffer, &returned,
                           nullptr)) {
        continue;
      }
      const std::span<const uint8_t> identify(buffer + kHeaderBytes + kCommandOutHeader, kIdentifyBytes);
      if (identify[54] == 0) continue;
      TakeIdentity(DiskIdentityFromIdentifyData(identify), serial, model, firmware);
      found = true;
    }
    if (found) return true;
  }
  return false;
}

bool GetDiskIdByStorageQuery(std::string& serial, std::string& model, std::string& firmware) {
  for (int drive_number = 0; drive_number < kMaxDiskDevices; ++drive_number) {
    Trovel::FileHandle drive =
        OpenDevice(DevicePath(kPhysicalDrivePath, drive_number), 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!drive.valid()) continue;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    // Aligned for the descriptor header.
    alignas(STORAGE_DEVICE_DESCRIPTOR) uint8_t descriptor[kStorageDescriptorBytes] = {};
    DWORD returned = 0;
    if (!DeviceIoControl(drive.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor,
                         sizeof descriptor, &returned, nullptr)) {
      continue;
    }
    const size_t valid_bytes = std::min<size_t>(returned, sizeof descriptor);
    if (std::optional<DiskIdentity> identity = DiskIdentityFromStorageDescriptor({descriptor, valid_bytes})) {
      TakeIdentity(*identity, serial, model, firmware);
      return true;
    }
  }
  return false;
}

bool GetDiskIdByIdentify(std::string& serial, std::string& model, std::string& firmware) {
  constexpr size_t kBufferBytes = sizeof(SENDCMDINPARAMS) + kIdentifyBytes;  // 545
  for (int drive_number = 0; drive_number < kMaxDiskDevices; ++drive_number) {
    Trovel::FileHandle drive = OpenDevice(DevicePath(kPhysicalDrivePath, drive_number),
                                          GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!drive.valid()) continue;
    GETVERSIONINPARAMS version{};
    if (!QuerySmartVersion(drive.get(), version)) continue;

    uint8_t buffer[kBufferBytes] = {};
    buffer[offsetof(SENDCMDINPARAMS, irDriveRegs) + offsetof(IDEREGS, bCommandReg)] = kIdentifyDevice;
    DWORD returned = 0;
    if (DeviceIoControl(drive.get(), SMART_RCV_DRIVE_DATA, buffer, sizeof(SENDCMDINPARAMS), buffer, sizeof buffer,
                        &returned, nullptr) &&
        AnswerBufferSize(buffer) > kMinIdentifyAnswerSize) {
      TakeIdentity(DiskIdentityFromIdentifyData({buffer + kCommandOutHeader, kIdentifyBytes}), serial, model,
                   firmware);
      return true;
    }
  }
  return false;
}

std::optional<DiskIdentity> ReadSystemDiskIdentity() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return std::nullopt;
  DiskIdentity identity;
  for (auto* query : {GetDiskIdBySmart, GetDiskIdByScsi, GetDiskIdByStorageQuery, GetDiskIdByIdentify}) {
    if (query(identity.serial, identity.model, identity.firmware)) return identity;
  }
  return std::nullopt;
}

}  // namespace ZRMacID
