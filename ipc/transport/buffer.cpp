#include "ipc/transport/buffer.h"

#include <cstdlib>
#include <cstring>

namespace ipc {
namespace {

void free_memory(void* data, std::size_t) { std::free(data); }

}  // namespace

buffer buffer::copy_of(const void* data, std::size_t size) {
  if (size == 0) return {};
  void* memory = std::malloc(size);
  if (!memory) return {};
  std::memcpy(memory, data, size);
  return adopt(memory, size);
}

buffer buffer::adopt(void* data, std::size_t size) { return buffer(data, size, &free_memory); }

}  // namespace ipc
