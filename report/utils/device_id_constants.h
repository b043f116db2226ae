// Names, paths and limits of the machine device identifier and its hardware
// probes, grouped by concern: the profile file, the shared section's states,
// the adapter ranking key and the device paths the disk probes open.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>

namespace ZRMacID {

// Profile file under the roaming application-data folder.
inline constexpr wchar_t kMakerFolder[] = L"Morvale";
inline constexpr wchar_t kLibraryFolder[] = L"trovel";
inline constexpr wchar_t kProfileFileName[] = L"GlobalMgr.db";
inline constexpr wchar_t kProfileSection[] = L"Profile";
inline constexpr wchar_t kIdentifierKey[] = L"config1";
inline constexpr wchar_t kMacFingerprintKey[] = L"config2";
inline constexpr wchar_t kDiskFingerprintKey[] = L"config3";
inline constexpr wchar_t kCpuFingerprintKey[] = L"config4";
inline constexpr wchar_t kProfileVersionKey[] = L"config5";
// Each value is read into 32 characters plus the terminator: a stored
// identifier or fingerprint is 32 digits long.
inline constexpr DWORD kProfileValueBuffer = 32 + 1;

// Results of opening the profile file.
inline constexpr DWORD kProfileExisted = ERROR_FILE_EXISTS;         // 80
inline constexpr DWORD kProfileCreated = ERROR_SUCCESS;             // 0
inline constexpr DWORD kProfileFolderFailed = ERROR_PATH_NOT_FOUND;  // 3
inline constexpr DWORD kProfileFileFailed = ERROR_CREATE_FAILED;     // 1631

// States of the shared section.
inline constexpr LONG kStateNotComputed = 0;
inline constexpr LONG kStateComputing = 255;
inline constexpr LONG kStateComputed = 1;
// How long a process waits for another one that computes the identifier
// before it computes the identifier itself (that one may hang), and how often
// it looks whether that one has died (then it takes the computation over).
inline constexpr ULONGLONG kComputeWaitBoundMs = 5000;
inline constexpr ULONGLONG kOwnerCheckIntervalMs = 20;

// Adapter ranking: each adapter's connection key below this one.
inline constexpr wchar_t kNetworkClassKey[] =
    L"System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
inline constexpr wchar_t kConnectionSubKey[] = L"Connection";
inline constexpr wchar_t kMediaSubTypeValue[] = L"MediaSubType";
inline constexpr wchar_t kPnpInstanceIdValue[] = L"PnpInstanceID";
inline constexpr DWORD kPnpInstanceIdMaxBytes = 259;
inline constexpr DWORD kMediaSubTypeWired = 1;
inline constexpr DWORD kMediaSubTypeWireless = 2;
inline constexpr char kPciPrefix[] = "PCI";
inline constexpr int kRankPciWired = 0;
inline constexpr int kRankWireless = 1;
inline constexpr int kRankOtherWired = 2;
inline constexpr int kRankUnknown = 3;

// Adapter list and NetBIOS.
inline constexpr wchar_t kIpHelperDll[] = L"iphlpapi.dll";
inline constexpr char kGetAdaptersInfoName[] = "GetAdaptersInfo";
inline constexpr ULONG kAdapterListBufferBytes = 11264;
inline constexpr uint32_t kAdapterTypeEthernet = 6;
inline constexpr uint32_t kAdapterTypePpp = 23;
inline constexpr size_t kAdapterStatusBufferBytes = 600;
// Used when no adapter gives an address.
inline constexpr std::array<uint8_t, 6> kFallbackAddress = {0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F};

// Disk probes: each path tries this many devices.
inline constexpr int kMaxDiskDevices = 16;
inline constexpr wchar_t kPhysicalDrivePath[] = L"\\\\.\\PhysicalDrive";
inline constexpr wchar_t kScsiPortPath[] = L"\\\\.\\Scsi";
inline constexpr char kScsiMiniportSignature[8] = {'S', 'C', 'S', 'I', 'D', 'I', 'S', 'K'};
inline constexpr ULONG kScsiMiniportTimeout = 10000;
inline constexpr ULONG kScsiMiniportIdentify = 0x1B0501;
inline constexpr DWORD kStorageDescriptorBytes = 2048;
// An identify answer whose reported buffer size is not above this is empty.
inline constexpr DWORD kMinIdentifyAnswerSize = 46;

}  // namespace ZRMacID
