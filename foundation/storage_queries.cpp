#include "foundation/storage_queries.h"

#include <ntddscsi.h>
#include <winioctl.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr DWORD kDescriptorSize = 12;  // DEVICE_TRIM_DESCRIPTOR, DEVICE_SEEK_PENALTY_DESCRIPTOR
constexpr UCHAR kIdentifyDevice = 0xEC;
constexpr DWORD kIdentifyBytes = 512;
constexpr ULONG kAtaTimeoutSeconds = 5;
constexpr size_t kRotationRateWord = 217;

struct AtaIdentifyRequest {
  ATA_PASS_THROUGH_EX header;
  BYTE data[kIdentifyBytes];
};
static_assert(sizeof(ATA_PASS_THROUGH_EX) == 48 && sizeof(AtaIdentifyRequest) == 560);

// A standard query of one property into a buffer of `out_size` bytes.
bool QueryProperty(const DeviceIoControlFn& io, STORAGE_PROPERTY_ID property, void* out, DWORD out_size,
                   DWORD& returned) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = property;
  query.QueryType = PropertyStandardQuery;
  returned = 0;
  return io(IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out, out_size, &returned);
}

bool TrimAllows(const DeviceIoControlFn& io) {
  DEVICE_TRIM_DESCRIPTOR trim{};
  DWORD returned = 0;
  if (!QueryProperty(io, StorageDeviceTrimProperty, &trim, kDescriptorSize, returned) ||
      returned != kDescriptorSize) {
    return true;
  }
  return trim.TrimEnabled != FALSE;
}

bool SeekPenaltyAllows(const DeviceIoControlFn& io) {
  DEVICE_SEEK_PENALTY_DESCRIPTOR seek{};
  DWORD returned = 0;
  if (!QueryProperty(io, StorageDeviceSeekPenaltyProperty, &seek, kDescriptorSize, returned) ||
      returned != kDescriptorSize) {
    return true;
  }
  return seek.IncursSeekPenalty == FALSE;
}

bool RotationRateAllows(const DeviceIoControlFn& io) {
  AtaIdentifyRequest request{};
  request.header.Length = sizeof(ATA_PASS_THROUGH_EX);
  request.header.AtaFlags = ATA_FLAGS_DATA_IN;
  request.header.DataTransferLength = kIdentifyBytes;
  request.header.TimeOutValue = kAtaTimeoutSeconds;
  request.header.DataBufferOffset = offsetof(AtaIdentifyRequest, data);
  request.header.CurrentTaskFile[6] = kIdentifyDevice;  // command register
  DWORD returned = 0;
  if (!io(IOCTL_ATA_PASS_THROUGH, &request, sizeof request, &request, sizeof request, &returned) ||
      returned != sizeof request) {
    return true;
  }
  uint16_t rotation_rate = 0;
  std::memcpy(&rotation_rate, request.data + 2 * kRotationRateWord, sizeof rotation_rate);
  return rotation_rate < 2;  // 0 not reported, 1 non-rotating
}

}  // namespace

DeviceIoControlFn DeviceIoOn(HANDLE device) {
  return [device](DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned) {
    return DeviceIoControl(device, code, in, in_size, out, out_size, returned, nullptr) != FALSE;
  };
}

std::optional<int> QueryStorageBusType(const DeviceIoControlFn& io, DWORD buffer_size) {
  std::vector<BYTE> buffer(std::max<DWORD>(buffer_size, sizeof(STORAGE_DEVICE_DESCRIPTOR)), 0);
  DWORD returned = 0;
  if (!QueryProperty(io, StorageDeviceProperty, buffer.data(), buffer_size, returned)) return std::nullopt;
  if (returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(STORAGE_BUS_TYPE)) return std::nullopt;
  STORAGE_DEVICE_DESCRIPTOR descriptor;
  std::memcpy(&descriptor, buffer.data(), sizeof descriptor);
  return static_cast<int>(descriptor.BusType);
}

bool IsSolidStateDisk(const DeviceIoControlFn& io) {
  return TrimAllows(io) && SeekPenaltyAllows(io) && RotationRateAllows(io);
}

bool IsSolidStateDisk(HANDLE disk) { return IsSolidStateDisk(DeviceIoOn(disk)); }

int FormatDevicePath(wchar_t (&buffer)[MAX_PATH], const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int written = _vsnwprintf_s(buffer, MAX_PATH, _TRUNCATE, format, arguments);
  va_end(arguments);
  return written;
}
