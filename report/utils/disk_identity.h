// The disk identity of the machine fingerprint (serial number, model and
// firmware revision), read through four device-query paths tried in a fixed
// order, and the readers of the raw answers those queries return.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "report/utils/hardware_source.h"

namespace ZRMacID {

// Text of ATA IDENTIFY words `first_word`..`last_word` (inclusive): each
// word gives its high byte, then its low byte; trailing spaces are removed.
std::string AtaString(std::span<const uint8_t> identify_data, int first_word, int last_word);

// Serial, model and firmware from 512 bytes of ATA IDENTIFY data.
DiskIdentity DiskIdentityFromIdentifyData(std::span<const uint8_t> identify_data);

// A text of a storage device descriptor at `offset`, read only within the
// returned bytes: digits of hexadecimal-encoded printable characters are
// decoded, other printable text is taken as it is; with `swap` each pair of
// characters trades places; white space is trimmed at both ends.
std::string DescriptorString(std::span<const uint8_t> descriptor, uint32_t offset, bool swap);

// Model, firmware and serial (pairs swapped) from a storage device
// descriptor; absent unless the serial's 1st or 20th character is a letter
// or digit.
std::optional<DiskIdentity> DiskIdentityFromStorageDescriptor(std::span<const uint8_t> descriptor);

// The query paths; each tries at most 16 devices and returns true when it
// found a disk identity.
bool GetDiskIdBySmart(std::string& serial, std::string& model, std::string& firmware);
bool GetDiskIdByScsi(std::string& serial, std::string& model, std::string& firmware);
bool GetDiskIdByStorageQuery(std::string& serial, std::string& model, std::string& firmware);
bool GetDiskIdByIdentify(std::string& serial, std::string& model, std::string& firmware);

// The four paths in order, on a Windows NT-family system, up to the first
// that finds a disk.
std::optional<DiskIdentity> ReadSystemDiskIdentity();

}  // namespace ZRMacID
