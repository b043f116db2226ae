// Questions to a storage device through DeviceIoControl: its bus type and
// whether it is solid-state. The device is reached through a function with
// DeviceIoControl's shape, so tests can answer for disks Wine does not have.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>

using DeviceIoControlFn =
    std::function<bool(DWORD control_code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned)>;

// DeviceIoControl on an open device handle.
DeviceIoControlFn DeviceIoOn(HANDLE device);

// The STORAGE_BUS_TYPE of the device's standard descriptor, read into a buffer
// of `buffer_size` bytes; no value when the query fails.
std::optional<int> QueryStorageBusType(const DeviceIoControlFn& io, DWORD buffer_size);

// Solid-state unless the disk says otherwise: TRIM disabled, a seek penalty,
// or a rotation rate above 1 in its ATA identify data. A question the disk
// does not answer does not count against it.
bool IsSolidStateDisk(const DeviceIoControlFn& io);
bool IsSolidStateDisk(HANDLE disk);

// printf-style (Microsoft wide conventions: %c and %s take wide characters)
// into a 260-character buffer; the characters written, or -1 when the result
// does not fit or cannot be formatted.
int FormatDevicePath(wchar_t (&buffer)[MAX_PATH], const wchar_t* format, ...);
