#include "ipc/transport/conn_info.h"

#include <atomic>

#include "ipc/transport/object_names.h"
#include "ipc/transport/recv_cache.h"

namespace ipc {
namespace {

// Connection ids come from one counter per process, opened with the
// namespace of the first channel the process opens. Processes whose first
// channels lie in different namespaces draw from different counters, so ids
// can collide; they only serve to skip a connection's own fragments.
std::uint32_t next_connection_id(bool global) {
  static shm::handle* const counter = [global] {
    auto* handle = new shm::handle;  // kept until the process ends
    handle->acquire(names::kConnectionIdCounter, sizeof(std::uint32_t), global);
    return handle;
  }();
  if (!counter->valid()) return 0;
  return std::atomic_ref<std::uint32_t>(*static_cast<std::uint32_t*>(counter->get())).fetch_add(1);
}

}  // namespace

conn_info::conn_info(std::string_view name, bool global) : name_(name), id_(next_connection_id(global)) {
  connection_waiter_.open(names::join(names::kConnectionWaiter, name), global);
  writer_waiter_.open(names::join(names::kWriterWaiter, name), global);
  reader_waiter_.open(names::join(names::kReaderWaiter, name), global);
  message_ids_.acquire(names::join(names::kMessageIdCounter, name), sizeof(std::uint32_t), global);
  queue_.open(name, global);
}

conn_info::~conn_info() {
  disconnect();
  queue_.close();
  message_ids_.release();
  reader_waiter_.close();
  writer_waiter_.close();
  connection_waiter_.close();
}

void conn_info::disconnect() {
  const bool was_receiver = queue_.receiver_bit() != 0;
  if (was_receiver) queue_.disconnect_receiver();
  connection_waiter_.quit_waiting();
  writer_waiter_.quit_waiting();
  reader_waiter_.quit_waiting();
  if (was_receiver) recv_cache::this_thread().forget(id_);
}

void conn_info::resume_waiting() {
  connection_waiter_.clear_quit();
  writer_waiter_.clear_quit();
  reader_waiter_.clear_quit();
}

}  // namespace ipc
