// A received message: its bytes, always the receiver's own (copied out of
// shared memory or assembled from fragments), and how to free them.
#pragma once

#include <cstddef>
#include <utility>

namespace ipc {

class buffer {
 public:
  // Called once when the buffer is dropped, with the context (or, when there
  // is none, the data) and the size.
  using release_fn = void (*)(void* context_or_data, std::size_t size);

  buffer() = default;
  buffer(void* data, std::size_t size, release_fn release, void* context = nullptr)
      : data_(data), size_(size), release_(release), context_(context) {}
  ~buffer() { reset(); }

  buffer(buffer&& other) noexcept { swap(other); }
  buffer& operator=(buffer&& other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }
  buffer(const buffer&) = delete;
  buffer& operator=(const buffer&) = delete;

  // A heap copy of `size` bytes; an empty buffer when `size` is 0 or memory
  // runs out.
  static buffer copy_of(const void* data, std::size_t size);
  // Takes ownership of `size` bytes from std::malloc.
  static buffer adopt(void* data, std::size_t size);

  bool empty() const { return data_ == nullptr || size_ == 0; }
  const void* data() const { return data_; }
  std::size_t size() const { return size_; }

  void reset() {
    if (release_) release_(context_ ? context_ : data_, size_);
    data_ = nullptr;
    size_ = 0;
    release_ = nullptr;
    context_ = nullptr;
  }

 private:
  void swap(buffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(release_, other.release_);
    std::swap(context_, other.context_);
  }

  void* data_ = nullptr;
  std::size_t size_ = 0;
  release_fn release_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace ipc
