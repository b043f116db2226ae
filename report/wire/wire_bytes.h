// Buffers of the tagged binary codec. `WireBytes` owns bytes and keeps a zero
// byte after the last one, so text held in it can be handed on as a C
// string; `WireList` and `WireMap` hold encoded elements or raw strings, as
// their filler decides. Allocation failures are results, never exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Trovel {

class WireBytes {
 public:
  WireBytes() = default;
  ~WireBytes();
  WireBytes(WireBytes&& other) noexcept;
  WireBytes& operator=(WireBytes&& other) noexcept;
  WireBytes(const WireBytes&) = delete;
  WireBytes& operator=(const WireBytes&) = delete;

  // Never null; data()[size()] is 0.
  const uint8_t* data() const { return buffer_ ? buffer_ : kEmpty; }
  uint32_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), size_}; }

  // False when memory runs out or the result would not fit in 32 bits; the
  // content is then unchanged.
  bool Append(const void* bytes, size_t length);
  bool Assign(const void* bytes, size_t length);
  // Sets the length; bytes added are zero.
  bool Resize(size_t length);
  void Clear();
  // The bytes to fill after Resize; null while the buffer is empty.
  uint8_t* mutable_data() { return size_ ? buffer_ : nullptr; }

 private:
  static const uint8_t kEmpty[1];
  bool Reserve(size_t content_size);

  uint8_t* buffer_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // bytes allocated, the terminating zero included
};

// Elements one after the other; element i is the bytes from offset i to
// offset i + 1.
class WireList {
 public:
  // `element_type` names the element type ("string", "event.EventRecord");
  // it must outlive the list (a literal).
  explicit WireList(const char* element_type = "") : element_type_(element_type) {}

  const char* element_type() const { return element_type_; }
  uint32_t count() const { return offsets_.empty() ? 0 : static_cast<uint32_t>(offsets_.size() - 1); }
  std::string_view Element(uint32_t index) const;

  // Copies the bytes as a new last element: kWireOk or kWireBadArgument.
  int Append(const void* bytes, size_t length);
  int Append(std::string_view bytes) { return Append(bytes.data(), bytes.size()); }
  void Clear();

 private:
  const char* element_type_;
  std::vector<uint32_t> offsets_;  // empty, or one more entry than elements
  WireBytes data_;
};

// Entry i is key i with value i, in the order they were added.
class WireMap {
 public:
  explicit WireMap(const char* value_type = "string") : keys_("string"), values_(value_type) {}

  uint32_t count() const { return keys_.count(); }
  std::string_view Key(uint32_t index) const { return keys_.Element(index); }
  std::string_view Value(uint32_t index) const { return values_.Element(index); }

  // Adds the key, then the value only when the key was added.
  int Add(std::string_view key, std::string_view value);
  void Clear();

  WireList& keys() { return keys_; }
  WireList& values() { return values_; }
  const WireList& keys() const { return keys_; }
  const WireList& values() const { return values_; }

 private:
  WireList keys_;
  WireList values_;
};

}  // namespace Trovel
