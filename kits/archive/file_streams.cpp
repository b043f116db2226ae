#include "kits/archive/file_streams.h"

namespace archive {
namespace {

HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

HRESULT SeekFile(HANDLE file, int64_t offset, uint32_t origin, uint64_t* new_position) {
  if (origin > FILE_END) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  if (!SetFilePointerEx(file, distance, &position, origin)) return LastError();
  if (new_position) *new_position = static_cast<uint64_t>(position.QuadPart);
  return S_OK;
}

// Writes one byte into each page of a buffer about to be filled. The plug-in
// reads into freshly allocated buffers, and Wine's read first probes each
// page by reading it, which maps the shared zero page, then writing it, which
// swaps that mapping on every processor running one of the decoder's threads:
// a page touched for writing first is mapped once.
void TouchPagesForWriting(void* data, uint32_t size) {
  constexpr uint32_t kPage = 4096;
  auto* bytes = static_cast<volatile char*>(data);
  for (uint32_t at = 0; at < size; at += kPage) bytes[at] = 0;
}

}  // namespace

HRESULT FileInStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  DWORD got = 0;
  TouchPagesForWriting(data, size);
  if (!ReadFile(file_.get(), data, size, &got, nullptr)) return LastError();
  if (processed) *processed = got;
  return S_OK;
}

HRESULT FileInStream::Seek(int64_t offset, uint32_t origin, uint64_t* new_position) {
  return SeekFile(file_.get(), offset, origin, new_position);
}

HRESULT FileInStream::GetSize(uint64_t* size) {
  if (!size) return E_POINTER;
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(file_.get(), &length)) return LastError();
  *size = static_cast<uint64_t>(length.QuadPart);
  return S_OK;
}

void* FileInStream::FindInterface(REFIID iid) {
  if (iid == plugin::kIidSequentialInStream || iid == plugin::kIidInStream) {
    return static_cast<plugin::IInStream*>(this);
  }
  if (iid == plugin::kIidStreamGetSize) return static_cast<plugin::IStreamGetSize*>(this);
  return nullptr;
}

HRESULT FileOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  if (!file_) return E_UNEXPECTED;
  DWORD written = 0;
  if (!WriteFile(file_.get(), data, size, &written, nullptr)) return LastError();
  if (processed) *processed = written;
  return S_OK;
}

HRESULT FileOutStream::Seek(int64_t offset, uint32_t origin, uint64_t* new_position) {
  if (!file_) return E_UNEXPECTED;
  return SeekFile(file_.get(), offset, origin, new_position);
}

HRESULT FileOutStream::SetSize(uint64_t new_size) {
  if (!file_) return E_UNEXPECTED;
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(file_.get(), {}, &here, FILE_CURRENT)) return LastError();
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(new_size);
  if (!SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) || !SetEndOfFile(file_.get())) return LastError();
  if (!SetFilePointerEx(file_.get(), here, nullptr, FILE_BEGIN)) return LastError();
  return S_OK;
}

HRESULT FileOutStream::Close(const FILETIME* modified) {
  if (!file_) return S_OK;
  HRESULT result = S_OK;
  if (modified && !SetFileTime(file_.get(), nullptr, nullptr, modified)) result = LastError();
  if (!CloseHandle(file_.release()) && result == S_OK) result = LastError();
  return result;
}

void* FileOutStream::FindInterface(REFIID iid) {
  if (iid == plugin::kIidSequentialOutStream || iid == plugin::kIidOutStream) {
    return static_cast<plugin::IOutStream*>(this);
  }
  return nullptr;
}

}  // namespace archive
