/*
 * Builds a 7z archive from files and folders through the plug-in. Compress checks the plug-in and
 * the level. CollectEntries then expands each item, and each folder's whole tree, into UpdateEntry
 * records with their attributes read at that moment. WriteArchive creates the archive object, sets
 * the level, creates the file, and runs UpdateItems. The plug-in calls back into UpdateCallback
 * for each entry's flags, properties and input stream. OperationMonitor is shared between the
 * callback and WriteArchive and carries progress, cancellation and the first recorded failure. On
 * any failure the partly written file is deleted.
 */
#include "kits/archive/compress.h"

#include <new>
#include <optional>
#include <utility>

#include "foundation/text_encoding.h"
#include "kits/archive/com_object.h"
#include "kits/archive/entry_name.h"
#include "kits/archive/file_streams.h"
#include "kits/archive/operation_monitor.h"

namespace archive {
namespace {

// This must run right after the failing call, before anything else can overwrite the thread's last
// error.
HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

std::string PathText(const std::filesystem::path& path) { return WideToUtf8(path.native()); }

// Attributes worth keeping in an archive; link and storage details are not.
constexpr DWORD kStoredAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
    FILE_ATTRIBUTE_ARCHIVE;

// One entry of the new archive and the file or folder it comes from.
struct UpdateEntry {
  std::filesystem::path source;
  std::wstring name;
  WIN32_FILE_ATTRIBUTE_DATA data{};

  bool is_dir() const { return data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }
  // The two 32-bit halves are joined, so high 1 and low 5 give 4294967301.
  uint64_t size() const { return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow; }
};

// Lists the entries for `items`, folders followed by everything below them.
ArchiveResult CollectEntries(const std::vector<ArchiveItem>& items, std::vector<UpdateEntry>& entries) {
  // Attributes and sizes are read here, once, so the properties the plug-in later asks for
  // describe this moment.
  auto add = [&entries](const std::filesystem::path& source, std::wstring name) -> ArchiveResult {
    UpdateEntry entry{source, std::move(name), {}};
    if (!GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &entry.data)) {
      return {LastError(), "cannot read " + PathText(source)};
    }
    entries.push_back(std::move(entry));
    return {};
  };
  for (const ArchiveItem& item : items) {
    const std::optional<std::wstring> name = SafeEntryPath(item.name);
    // One rejected name stops the whole collection before any file is created.
    if (!name) return {HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "unsafe entry name: " + WideToUtf8(item.name)};
    if (ArchiveResult added = add(item.source, *name); !added.ok()) return added;
    // back() is the entry just added, and only a folder is expanded further.
    if (!entries.back().is_dir()) continue;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(item.source, error), end;
    // increment(error) does not throw: the first listing error ends the loop and is reported just
    // below.
    for (; !error && it != end; it.increment(error)) {
      // Example: item name "logs" with a file at source\a\b.txt gives the entry "logs\a\b.txt".
      const std::filesystem::path relative = it->path().lexically_relative(item.source).make_preferred();
      if (ArchiveResult added = add(it->path(), *name + L'\\' + relative.native()); !added.ok()) return added;
    }
    if (error) return {E_FAIL, "cannot list " + PathText(item.source) + ": " + error.message()};
  }
  return {};
}

// The entries and the monitor are held by reference, so both must outlive every call the plug-in
// makes on this object.
class UpdateCallback final : public ComObject<plugin::IArchiveUpdateCallback> {
 public:
  UpdateCallback(const std::vector<UpdateEntry>& entries, OperationMonitor& monitor)
      : entries_(entries), monitor_(monitor) {}

  HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) override {
    monitor_.SetTotal(total);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) override {
    // A null pointer carries no progress, so only cancellation is checked.
    if (!completed) return monitor_.cancelled() ? E_ABORT : S_OK;
    return monitor_.SetCompleted(*completed);
  }

  HRESULT STDMETHODCALLTYPE GetUpdateItemInfo(uint32_t index, int32_t* new_data, int32_t* new_properties,
                                              uint32_t* index_in_archive) override {
    // The plug-in supplies the index, so it is checked against the entries before use.
    if (index >= entries_.size()) return E_INVALIDARG;
    // Every item is new: there is no old archive to take items from.
    if (new_data) *new_data = 1;
    if (new_properties) *new_properties = 1;
    if (index_in_archive) *index_in_archive = UINT32_MAX;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID id, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    if (index >= entries_.size()) return E_INVALIDARG;
    const UpdateEntry& entry = entries_[index];
    PropVariantInit(value);
    switch (id) {
      case plugin::kPropPath:
        value->bstrVal = SysAllocStringLen(entry.name.data(), static_cast<UINT>(entry.name.size()));
        // vt is set only after the allocation succeeds, so a failure leaves the VT_EMPTY value
        // from PropVariantInit.
        if (!value->bstrVal) return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        break;
      case plugin::kPropIsDir:
      case plugin::kPropIsAnti:
        value->vt = VT_BOOL;
        // kPropIsAnti is always false, and kPropIsDir is true only for folders.
        value->boolVal = id == plugin::kPropIsDir && entry.is_dir() ? VARIANT_TRUE : VARIANT_FALSE;
        break;
      case plugin::kPropSize:
        value->vt = VT_UI8;
        value->uhVal.QuadPart = entry.is_dir() ? 0 : entry.size();
        break;
      case plugin::kPropAttrib:
        value->vt = VT_UI4;
        // Only the bits in kStoredAttributes go into the archive.
        value->ulVal = entry.data.dwFileAttributes & kStoredAttributes;
        break;
      case plugin::kPropCTime:
        value->vt = VT_FILETIME;
        value->filetime = entry.data.ftCreationTime;
        break;
      case plugin::kPropATime:
        value->vt = VT_FILETIME;
        value->filetime = entry.data.ftLastAccessTime;
        break;
      case plugin::kPropMTime:
        value->vt = VT_FILETIME;
        value->filetime = entry.data.ftLastWriteTime;
        break;
      // Unknown ids get S_OK with VT_EMPTY, meaning no value.
      default:
        break;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, plugin::ISequentialInStream** stream) override {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    if (index >= entries_.size()) return E_INVALIDARG;
    const UpdateEntry& entry = entries_[index];
    // A folder returns S_OK with a null stream, so it has no data.
    if (entry.is_dir()) return S_OK;
    return Guarded(monitor_, [&] {
      // Others may go on writing the file (a log, say); what is read is kept.
      ScopedFileHandle file(CreateFileW(entry.source.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      if (!file) {
        const HRESULT hr = LastError();
        // The failure is recorded in the monitor along with the path, so the final result names
        // the file.
        monitor_.Fail(hr, "cannot open " + PathText(entry.source));
        return hr;
      }
      *stream = new FileInStream(std::move(file));
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override {
    if (result == plugin::kResultOk) return S_OK;
    return Guarded(monitor_, [&] {
      // Any result other than kResultOk is recorded as a failure, and E_ABORT tells the plug-in to
      // stop.
      monitor_.Fail(E_FAIL, "packing failed with result " + std::to_string(result));
      return E_ABORT;
    });
  }

 private:
  void* FindInterface(REFIID iid) override {
    // Both interface ids return the same pointer.
    if (iid == plugin::kIidArchiveUpdateCallback || iid == plugin::kIidProgress) {
      return static_cast<plugin::IArchiveUpdateCallback*>(this);
    }
    return nullptr;
  }

  const std::vector<UpdateEntry>& entries_;
  OperationMonitor& monitor_;
};

HRESULT SetLevel(plugin::IOutArchive* archive, int level) {
  ComPtr<plugin::ISetProperties> properties;
  HRESULT hr = archive->QueryInterface(plugin::kIidSetProperties, properties.receive());
  if (FAILED(hr)) return hr;
  const wchar_t* names[] = {L"x"};
  PROPVARIANT values[1];
  PropVariantInit(&values[0]);
  values[0].vt = VT_UI4;
  values[0].ulVal = static_cast<ULONG>(level);
  // The level goes in as a single VT_UI4 value under the one property name listed.
  return properties->SetProperties(names, values, 1);
}

ArchiveResult WriteArchive(const Plugin& plugin, const std::vector<UpdateEntry>& entries,
                           const std::filesystem::path& archive_path, const CompressOptions& options) {
  ComPtr<plugin::IOutArchive> archive;
  HRESULT hr = plugin.CreateObject(plugin::kClsid7z, plugin::kIidOutArchive, archive.receive());
  // A call that succeeds but returns no object is still treated as a failure, with E_NOINTERFACE.
  if (FAILED(hr) || !archive) return {FAILED(hr) ? hr : E_NOINTERFACE, "plug-in cannot write 7z archives"};
  hr = SetLevel(archive.get(), options.level);
  if (FAILED(hr)) return {hr, "plug-in refused compression level " + std::to_string(options.level)};

  // Share mode 0 keeps others from opening the file while it is written. CREATE_NEW fails if the
  // file exists, while CREATE_ALWAYS replaces it.
  ScopedFileHandle file(CreateFileW(archive_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    options.create_new ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {LastError(), "cannot create " + PathText(archive_path)};
  // The stream takes the handle, and the ComPtr adopts the stream's initial reference.
  ComPtr<FileOutStream> stream(new FileOutStream(std::move(file)));

  OperationMonitor monitor(options.progress);
  ComPtr<UpdateCallback> callback(new UpdateCallback(entries, monitor));
  hr = archive->UpdateItems(stream.get(), static_cast<uint32_t>(entries.size()), callback.get());
  // The stream is closed whether or not the update succeeded.
  const HRESULT closed = stream->Close(nullptr);
  ArchiveResult result = monitor.Finish(hr, "writing " + PathText(archive_path));
  // A failed close only replaces a success, so an earlier failure from the monitor is the one
  // reported.
  if (result.ok() && FAILED(closed)) result = {closed, "cannot finish " + PathText(archive_path)};
  // The file exists only after CreateFileW succeeded above, so only a file this call created is
  // deleted.
  if (!result.ok()) DeleteFileW(archive_path.c_str());
  return result;
}

}  // namespace

ArchiveResult Compress(const Plugin& plugin, const std::vector<ArchiveItem>& items,
                       const std::filesystem::path& archive_path, const CompressOptions& options) {
  if (!plugin.loaded()) return {E_UNEXPECTED, "archive plug-in not loaded"};
  // For example, level 10 is rejected before any file is read or created.
  if (options.level < 0 || options.level > 9) {
    return {E_INVALIDARG, "compression level out of range: " + std::to_string(options.level)};
  }
  // Exceptions from allocations, paths and strings become ArchiveResult values, so Compress never
  // throws.
  try {
    std::vector<UpdateEntry> entries;
    if (ArchiveResult collected = CollectEntries(items, entries); !collected.ok()) return collected;
    return WriteArchive(plugin, entries, archive_path, options);
  } catch (const std::bad_alloc&) {
    return {E_OUTOFMEMORY, "out of memory while writing an archive"};
  } catch (const std::exception& error) {
    return {E_FAIL, std::string("writing an archive failed: ") + error.what()};
  }
}

}  // namespace archive
