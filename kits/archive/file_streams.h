// File-backed streams handed to the plug-in: an archive or source file to
// read, and a file to write (an extracted item or a new archive).
#pragma once

#include <windows.h>

#include "foundation/scoped_handle.h"
#include "kits/archive/com_object.h"
#include "kits/archive/plugin_interfaces.h"

namespace archive {

class FileInStream final : public ComObject<plugin::IInStream, plugin::IStreamGetSize> {
 public:
  explicit FileInStream(ScopedFileHandle file) : file_(std::move(file)) {}

  HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override;
  HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) override;

 private:
  void* FindInterface(REFIID iid) override;

  ScopedFileHandle file_;
};

class FileOutStream final : public ComObject<plugin::IOutStream> {
 public:
  explicit FileOutStream(ScopedFileHandle file) : file_(std::move(file)) {}

  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* new_position) override;
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t new_size) override;

  // Stamps the modification time (when given) and closes the file, though
  // the plug-in may still hold a reference; S_OK or the system's error.
  HRESULT Close(const FILETIME* modified);

 private:
  void* FindInterface(REFIID iid) override;

  ScopedFileHandle file_;
};

}  // namespace archive
