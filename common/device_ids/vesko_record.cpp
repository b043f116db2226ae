#include "common/device_ids/vesko_record.h"

#include <cstring>

std::string VeskoFirstField(const char* record) { return std::string(record, strnlen(record, kVeskoFirstFieldChars)); }

std::string VeskoSecondField(const char* record) {
  const char* field = record + kVeskoSecondFieldOffset;
  return std::string(field, strnlen(field, kVeskoSecondFieldChars));
}
