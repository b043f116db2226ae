// A record of the tagged encoding: a plain structure of fields in ascending
// tag order that knows its type name and how to write and read itself.
// Records are made with CreateRecord, which yields nothing when memory runs
// out instead of throwing.
#pragma once

#include <memory>
#include <new>

namespace Trovel {

class WireWriter;
class WireReader;

class WireRecord {
 public:
  virtual ~WireRecord() = default;
  virtual const char* type_name() const = 0;
  // Appends the record's fields (without a record frame): a status code.
  virtual int Write(WireWriter& writer) const = 0;
  // Reads the fields in tag order, stopping at the first failure.
  virtual int Read(WireReader& reader) = 0;
};

template <typename Record>
std::unique_ptr<Record> CreateRecord() {
  return std::unique_ptr<Record>(new (std::nothrow) Record());
}

}  // namespace Trovel
