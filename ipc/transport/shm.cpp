#include "ipc/transport/shm.h"

#include <windows.h>

#include <cstdint>

#include "foundation/security_attributes.h"
#include "foundation/text_encoding.h"
#include "ipc/transport/object_names.h"
#include "ipc/transport/sync.h"
#include "ipc/transport/transport_output.h"

namespace shm {

std::unique_ptr<segment> acquire(std::string_view name, std::size_t size, bool global) {
  if (name.empty()) {
    ipc::fail_line("fail acquire: name is empty\n");
    return nullptr;
  }
  const std::wstring kernel_name = Utf8ToWide(ipc::names::segment_kernel_name(name, global));
  const auto size64 = static_cast<std::uint64_t>(size);
  auto record = std::make_unique<segment>();
  record->mapping.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, ipc::get_security_attributes(),
                                           PAGE_READWRITE | SEC_COMMIT, static_cast<DWORD>(size64 >> 32),
                                           static_cast<DWORD>(size64), kernel_name.c_str()));
  // Opening an existing segment through CreateFileMapping asks for the
  // standard rights as well; a segment whose security grants this account
  // only read and write (made by a program with other security) still opens.
  if (!record->mapping && GetLastError() == ERROR_ACCESS_DENIED) {
    record->mapping.reset(OpenFileMappingW(kSharedMappingAccess, FALSE, kernel_name.c_str()));
  }
  if (!record->mapping) {
    ipc::fail_line("fail CreateFileMapping/OpenFileMapping[%d]: %.*s\n", static_cast<int>(GetLastError()),
                   static_cast<int>(name.size()), name.data());
    return nullptr;
  }
  record->size = size;
  return record;
}

int release(std::unique_ptr<segment> record) {
  if (!record) {
    ipc::fail_line("fail release: invalid id (null)\n");
    return -1;
  }
  if (record->view && record->size != 0) {
    record->view.reset();
  } else {
    ipc::fail_line("fail release: invalid id (mem = %p, size = %zd)\n", record->view.get(), record->size);
  }
  if (record->mapping) {
    record->mapping.reset();
  } else {
    ipc::fail_line("fail release: invalid id (h = null)\n");
  }
  return 0;
}

bool handle::acquire(std::string_view name, std::size_t size, std::optional<bool> global) {
  release();
  global_ = global.value_or(global_);
  name_ = name;
  record_ = shm::acquire(name, size, global_);
  if (!record_) {
    ipc::fail_line("fail get_mem: invalid id (null)\n");
    return false;
  }
  if (!record_->mapping) {
    ipc::fail_line("fail to_mem: invalid id (h = null)\n");
    return false;
  }
  record_->view.reset(MapViewOfFile(record_->mapping.get(), kSharedMappingAccess, 0, 0, 0));
  if (!record_->view) {
    ipc::fail_line("fail MapViewOfFile[%d]\n", static_cast<int>(GetLastError()));
    return false;
  }
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(record_->view.get(), &region, sizeof region) == 0) {
    ipc::fail_line("fail VirtualQuery[%d]\n", static_cast<int>(GetLastError()));
    return false;
  }
  record_->size = region.RegionSize;
  if (region.RegionSize < size) {
    ipc::fail_line("fail acquire: segment is smaller than asked (%zd < %zd): %s\n", region.RegionSize, size,
                   name_.c_str());
    return false;
  }
  memory_ = record_->view.get();
  size_ = region.RegionSize;
  return true;
}

void handle::release() {
  std::unique_ptr<segment> record = std::move(record_);
  memory_ = nullptr;
  name_.clear();
  size_ = 0;
  // A handle whose acquire failed holds a record without a view; closing it
  // quietly is no failure.
  if (record && record->view) shm::release(std::move(record));
}

}  // namespace shm
