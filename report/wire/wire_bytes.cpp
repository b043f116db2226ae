#include "report/wire/wire_bytes.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "report/wire/wire_types.h"

namespace Trovel {

const uint8_t WireBytes::kEmpty[1] = {0};

WireBytes::~WireBytes() { std::free(buffer_); }

WireBytes::WireBytes(WireBytes&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

WireBytes& WireBytes::operator=(WireBytes&& other) noexcept {
  if (this != &other) {
    std::free(buffer_);
    buffer_ = std::exchange(other.buffer_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

bool WireBytes::Reserve(size_t content_size) {
  constexpr size_t kLimit = std::numeric_limits<uint32_t>::max();
  if (content_size >= kLimit) return false;
  const size_t needed = content_size + 1;
  if (needed <= capacity_) return true;
  // About twice the former size, at least what is needed.
  size_t grown = static_cast<size_t>(capacity_) * 2;
  if (grown < needed) grown = needed;
  if (grown > kLimit) grown = kLimit;
  void* moved = std::realloc(buffer_, grown);
  if (!moved) return false;
  buffer_ = static_cast<uint8_t*>(moved);
  capacity_ = static_cast<uint32_t>(grown);
  return true;
}

bool WireBytes::Append(const void* bytes, size_t length) {
  if (length == 0) return true;
  if (!bytes) return false;
  // The source may lie inside this buffer, which Reserve can move.
  const auto* source = static_cast<const uint8_t*>(bytes);
  const bool inside = buffer_ && source >= buffer_ && source < buffer_ + size_;
  const size_t offset = inside ? static_cast<size_t>(source - buffer_) : 0;
  if (length > std::numeric_limits<uint32_t>::max() - size_ || !Reserve(size_ + length)) return false;
  if (inside) source = buffer_ + offset;
  std::memmove(buffer_ + size_, source, length);
  size_ += static_cast<uint32_t>(length);
  buffer_[size_] = 0;
  return true;
}

bool WireBytes::Assign(const void* bytes, size_t length) {
  if (length > 0 && !bytes) return false;
  WireBytes copy;
  if (!copy.Append(bytes, length)) return false;
  *this = std::move(copy);
  return true;
}

bool WireBytes::Resize(size_t length) {
  if (length > size_) {
    if (!Reserve(length)) return false;
    std::memset(buffer_ + size_, 0, length - size_);
  }
  size_ = static_cast<uint32_t>(length);
  if (buffer_) buffer_[size_] = 0;
  return true;
}

void WireBytes::Clear() {
  size_ = 0;
  if (buffer_) buffer_[0] = 0;
}

std::string_view WireList::Element(uint32_t index) const {
  if (index >= count()) return {};
  const uint32_t begin = offsets_[index];
  return data_.view().substr(begin, offsets_[index + 1] - begin);
}

int WireList::Append(const void* bytes, size_t length) {
  if (length > 0 && !bytes) return kWireBadArgument;
  try {
    if (offsets_.empty()) offsets_.push_back(0);
    // Grown by half again when full: a reply's list or map of many elements
    // must not copy its offsets once per element.
    if (offsets_.size() == offsets_.capacity()) offsets_.reserve(offsets_.capacity() + offsets_.capacity() / 2 + 8);
  } catch (const std::bad_alloc&) {
    return kWireBadArgument;
  }
  if (!data_.Append(bytes, length)) return kWireBadArgument;
  offsets_.push_back(data_.size());  // capacity reserved above: cannot throw
  return kWireOk;
}

void WireList::Clear() {
  offsets_.clear();
  data_.Clear();
}

int WireMap::Add(std::string_view key, std::string_view value) {
  const int result = keys_.Append(key);
  if (result != kWireOk) return result;
  return values_.Append(value);
}

void WireMap::Clear() {
  keys_.Clear();
  values_.Clear();
}

}  // namespace Trovel
