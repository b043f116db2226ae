// Our declarations of the COM-style interfaces that the 7-Zip plug-in exposes
// and calls back on, in the plug-in's method order (no virtual destructors:
// they would shift the tables). Only what this layer uses is declared.
#pragma once

#include <windows.h>

#include <propidl.h>
#include <unknwn.h>

#include <cstdint>

namespace archive::plugin {

// Interface ids share one pattern that differs in a group and a sub-id.
constexpr GUID MakeIid(uint8_t group, uint8_t sub) {
  // Data1 to Data3 and the first three bytes of Data4 are fixed, with group in Data4[3] and sub in
  // Data4[5]: MakeIid(0x03, 0x01) gives Data4 {00, 00, 00, 03, 00, 01, 00, 00}.
  return GUID{0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00}};
}

// The 7z format handler.
constexpr GUID kClsid7z{0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};

// Each derived stream interface has an id distinct from its base's, so an object is asked
// separately for each one it serves.
constexpr GUID kIidSequentialInStream = MakeIid(0x03, 0x01);
constexpr GUID kIidSequentialOutStream = MakeIid(0x03, 0x02);
constexpr GUID kIidInStream = MakeIid(0x03, 0x03);
constexpr GUID kIidOutStream = MakeIid(0x03, 0x04);
constexpr GUID kIidStreamGetSize = MakeIid(0x03, 0x06);
constexpr GUID kIidProgress = MakeIid(0x00, 0x05);
constexpr GUID kIidArchiveOpenCallback = MakeIid(0x06, 0x10);
constexpr GUID kIidArchiveExtractCallback = MakeIid(0x06, 0x20);
constexpr GUID kIidInArchive = MakeIid(0x06, 0x60);
constexpr GUID kIidArchiveUpdateCallback = MakeIid(0x06, 0x80);
constexpr GUID kIidOutArchive = MakeIid(0x06, 0xA0);
constexpr GUID kIidSetProperties = MakeIid(0x06, 0x03);

// The plug-in's only entry point this layer needs.
using CreateObjectFunction = HRESULT(WINAPI*)(const GUID* clsid, const GUID* iid, void** out);
// A narrow string, since GetProcAddress takes export names in ANSI.
constexpr char kCreateObjectName[] = "CreateObject";

// Item property ids.
enum : PROPID {
  // Only ids read or supplied by this layer are listed; the values are the plug-in's own numbering
  // and are passed to GetProperty as they stand.
  kPropPath = 3,
  kPropIsDir = 6,
  kPropSize = 7,
  kPropAttrib = 9,
  kPropCTime = 10,
  kPropATime = 11,
  kPropMTime = 12,
  kPropIsAnti = 21,
};

// What the plug-in asks an extraction callback to do with an item.
enum : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };

// Per-item results reported through SetOperationResult.
enum : int32_t {
  kResultOk = 0,
  kResultUnsupportedMethod = 1,
  kResultDataError = 2,
  kResultCrcError = 3,
  kResultUnavailable = 4,
  kResultUnexpectedEnd = 5,
  kResultDataAfterEnd = 6,
  kResultIsNotArchive = 7,
  kResultHeadersError = 8,
  kResultWrongPassword = 9,
};

struct ISequentialInStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

// QueuedOutStream::Write zeroes *processed first, sets it to size only on success, and accepts a
// null processed.
struct ISequentialOutStream : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

// IInArchive::Open takes this seekable interface, so an archive must be handed over through it,
// not through the sequential one.
struct IInStream : ISequentialInStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* new_position) = 0;
};

// FileOutStream implements this, so it also serves where only a sequential output is taken, as in
// UpdateItems.
struct IOutStream : ISequentialOutStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* new_position) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSize(uint64_t new_size) = 0;
};

struct IStreamGetSize : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) = 0;
};

// SetCompleted takes a pointer while SetTotal takes a value; OperationMonitor::SetCompleted takes
// the value, so a callback forwarding to it has to read through the pointer.
struct IProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) = 0;
};

struct IArchiveOpenCallback : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

// Derived from IProgress, so its table begins with SetTotal and SetCompleted; ask_mode takes the
// kAsk values and SetOperationResult the kResult values.
struct IArchiveExtractCallback : IProgress {
  virtual HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** stream, int32_t ask_mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t ask_mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) = 0;
};

struct IInArchive : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t* max_check_start_position,
                                        IArchiveOpenCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID id, PROPVARIANT* value) = 0;
  // indices points to count item indices; test_mode is an int32_t rather than a bool to keep the
  // call's layout.
  virtual HRESULT STDMETHODCALLTYPE Extract(const uint32_t* indices, uint32_t count, int32_t test_mode,
                                           IArchiveExtractCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfProperties(uint32_t* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyInfo(uint32_t index, BSTR* name, PROPID* id, VARTYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(uint32_t* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(uint32_t index, BSTR* name, PROPID* id,
                                                           VARTYPE* type) = 0;
};

// Also derived from IProgress; GetStream hands the plug-in a sequential input for an item's data,
// such as a FileInStream, whose Read the plug-in then calls.
struct IArchiveUpdateCallback : IProgress {
  virtual HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(uint32_t index, int32_t* new_data, int32_t* new_properties,
                                                      uint32_t* index_in_archive) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID id, PROPVARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialInStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) = 0;
};

// UpdateItems writes the new archive to a sequential output and gets each item's data and
// properties through the callback.
struct IOutArchive : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE UpdateItems(ISequentialOutStream* stream, uint32_t count,
                                                IArchiveUpdateCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFileTimeType(uint32_t* type) = 0;
};

struct ISetProperties : IUnknown {
  // names and values are parallel arrays of count entries each.
  virtual HRESULT STDMETHODCALLTYPE SetProperties(const wchar_t* const* names, const PROPVARIANT* values,
                                                  uint32_t count) = 0;
};

}  // namespace archive::plugin
