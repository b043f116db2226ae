#include "kits/archive/extract.h"

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "foundation/text_encoding.h"
#include "kits/archive/com_object.h"
#include "kits/archive/entry_name.h"
#include "kits/archive/file_streams.h"
#include "kits/archive/operation_monitor.h"
#include "kits/archive/prop_variant.h"
#include "kits/archive/queued_writer.h"

namespace archive {
namespace {

HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

std::string PathText(const std::filesystem::path& path) { return WideToUtf8(path.native()); }

// The folders an extraction writes into, each opened by its name relative
// to its checked parent (OpenSubFolder) and kept open, with its view, until
// the writer has drained: a folder is made or found once, however many files
// go in it, and a link at any of their names is refused.
class TargetFolders {
 public:
  explicit TargetFolders(const FolderView& root) : root_(root) {}

  // The view of the folder `relative` (a checked entry path, or empty for
  // the root), creating each missing folder on the way; S_OK when all of them
  // are folders.
  HRESULT Find(const std::wstring& relative, FolderView& view) {
    view = root_;
    size_t begin = 0;
    while (begin < relative.size()) {
      size_t end = relative.find(L'\\', begin);
      if (end == std::wstring::npos) end = relative.size();
      std::wstring key = relative.substr(0, end);
      CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
      auto found = folders_.find(key);
      if (found == folders_.end()) {
        auto opened = std::make_unique<Opened>();
        const DWORD error = OpenSubFolder(view, std::wstring_view(relative).substr(begin, end - begin),
                                          EntryOpening::kOpenOrCreate, opened->view, opened->handle);
        if (error) return HRESULT_FROM_WIN32(error == ERROR_FILE_EXISTS ? ERROR_DIRECTORY : error);
        found = folders_.emplace(std::move(key), std::move(opened)).first;
      }
      view = found->second->view;
      begin = end + 1;
    }
    return S_OK;
  }

 private:
  struct Opened {
    ScopedFileHandle handle;
    FolderView view;
  };
  const FolderView root_;
  std::map<std::wstring, std::unique_ptr<Opened>> folders_;
};

class OpenCallback final : public ComObject<plugin::IArchiveOpenCallback> {
 public:
  explicit OpenCallback(const OperationMonitor& monitor) : monitor_(monitor) {}

  HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t*, const uint64_t*) override { return Check(); }
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t*, const uint64_t*) override { return Check(); }

 private:
  HRESULT Check() const { return monitor_.cancelled() ? E_ABORT : S_OK; }
  void* FindInterface(REFIID iid) override {
    return iid == plugin::kIidArchiveOpenCallback ? static_cast<plugin::IArchiveOpenCallback*>(this) : nullptr;
  }

  const OperationMonitor& monitor_;
};

// Receives the items from the plug-in: makes their folders below the root,
// has the writer create, write and close each file, and turns the writer's
// first failure into the operation's.
class ExtractCallback final : public ComObject<plugin::IArchiveExtractCallback> {
 public:
  ExtractCallback(plugin::IInArchive* archive, const FolderView& root, OperationMonitor& monitor)
      : archive_(archive), folders_(root), monitor_(monitor), writer_(std::make_shared<QueuedWriter>()) {}

  HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) override {
    monitor_.SetTotal(total);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) override {
    if (!completed) return monitor_.cancelled() ? E_ABORT : S_OK;
    return monitor_.SetCompleted(*completed);
  }

  HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, plugin::ISequentialOutStream** stream,
                                      int32_t ask_mode) override {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    return Guarded(monitor_, [&] { return OpenItem(index, stream, ask_mode); });
  }

  HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override {
    return Guarded(monitor_, [&] {
      if (FAILED(CloseItem())) return ReportWriterFailure();
      if (result != plugin::kResultOk) {
        monitor_.Fail(ItemResultCode(result), ItemResultText(result) + " in " + WideToUtf8(name_));
        return E_ABORT;
      }
      return S_OK;
    });
  }

  // Waits for the writer to write and close every file; after an
  // extraction that stopped part-way the blocks not yet written are dropped
  // and the open file is closed. A write that failed fails the operation.
  void Finish(bool completed) {
    if (!completed) writer_->Abandon();
    CloseItem();
    if (writer_->Drain()) ReportWriterFailure();
  }

 private:
  HRESULT OpenItem(uint32_t index, plugin::ISequentialOutStream** stream, int32_t ask_mode) {
    if (ask_mode != plugin::kAskExtract) return S_OK;
    if (writer_->failure()) return ReportWriterFailure();
    ScopedPropVariant path, is_dir, modified;
    HRESULT hr = archive_->GetProperty(index, plugin::kPropPath, path.get());
    if (SUCCEEDED(hr)) hr = archive_->GetProperty(index, plugin::kPropIsDir, is_dir.get());
    if (SUCCEEDED(hr)) hr = archive_->GetProperty(index, plugin::kPropMTime, modified.get());
    if (FAILED(hr)) return hr;
    name_ = path.text().value_or(L"");
    const std::optional<std::wstring> relative = SafeEntryPath(name_);
    if (!relative) {
      monitor_.Fail(HRESULT_FROM_WIN32(ERROR_INVALID_NAME), "unsafe entry name: " + WideToUtf8(name_));
      return E_ABORT;
    }
    FolderView folder;
    if (is_dir.flag()) {
      hr = folders_.Find(*relative, folder);
      if (FAILED(hr)) monitor_.Fail(hr, "cannot create folder " + WideToUtf8(*relative));
      return hr;
    }
    const size_t last_separator = relative->rfind(L'\\');
    hr = folders_.Find(last_separator == std::wstring::npos ? std::wstring() : relative->substr(0, last_separator),
                       folder);
    if (FAILED(hr)) {
      monitor_.Fail(hr, "cannot create folder for " + WideToUtf8(*relative));
      return hr;
    }
    std::wstring entry = last_separator == std::wstring::npos ? *relative : relative->substr(last_separator + 1);
    current_ = writer_->Create(folder, std::move(entry), *relative, modified.time());
    *stream = new QueuedOutStream(writer_, current_);
    return S_OK;
  }

  // Hands the open file to the writer to close after its blocks; S_OK or
  // the writer's first failure.
  HRESULT CloseItem() {
    if (!current_) return writer_->failure() ? writer_->failure()->code : S_OK;
    return writer_->Close(std::exchange(current_, nullptr));
  }

  HRESULT ReportWriterFailure() {
    const std::optional<QueuedWriter::Failure> failure = writer_->failure();
    if (!failure) return E_UNEXPECTED;
    monitor_.Fail(failure->code, (failure->creating ? "cannot create " : "cannot write ") + WideToUtf8(failure->file));
    return failure->code;
  }

  static HRESULT ItemResultCode(int32_t result) {
    switch (result) {
      case plugin::kResultUnsupportedMethod: return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
      case plugin::kResultWrongPassword: return HRESULT_FROM_WIN32(ERROR_INVALID_PASSWORD);
      default: return HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT);
    }
  }

  static std::string ItemResultText(int32_t result) {
    switch (result) {
      case plugin::kResultUnsupportedMethod: return "unsupported compression method";
      case plugin::kResultDataError: return "data error";
      case plugin::kResultCrcError: return "checksum error";
      case plugin::kResultUnavailable: return "data unavailable";
      case plugin::kResultUnexpectedEnd: return "unexpected end of data";
      case plugin::kResultDataAfterEnd: return "data after the end";
      case plugin::kResultIsNotArchive: return "not an archive";
      case plugin::kResultHeadersError: return "headers error";
      case plugin::kResultWrongPassword: return "encrypted data";
      default: return "extraction error " + std::to_string(result);
    }
  }

  void* FindInterface(REFIID iid) override {
    if (iid == plugin::kIidArchiveExtractCallback || iid == plugin::kIidProgress) {
      return static_cast<plugin::IArchiveExtractCallback*>(this);
    }
    return nullptr;
  }

  plugin::IInArchive* archive_;
  // Before the writer: its files are created in these folders.
  TargetFolders folders_;
  OperationMonitor& monitor_;
  std::wstring name_;
  const std::shared_ptr<QueuedWriter> writer_;
  std::shared_ptr<QueuedFile> current_;
};

// Closes the opened archive on every path out.
class OpenedArchive {
 public:
  explicit OpenedArchive(plugin::IInArchive* archive) : archive_(archive) {}
  ~OpenedArchive() { archive_->Close(); }
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

 private:
  plugin::IInArchive* archive_;
};

// The first entry whose name does not pass the rule, if any.
HRESULT FindUnsafeEntry(plugin::IInArchive* archive, std::optional<std::wstring>& unsafe_name) {
  unsafe_name.reset();
  uint32_t count = 0;
  HRESULT hr = archive->GetNumberOfItems(&count);
  for (uint32_t index = 0; SUCCEEDED(hr) && index < count; ++index) {
    ScopedPropVariant path;
    hr = archive->GetProperty(index, plugin::kPropPath, path.get());
    const std::wstring name = path.text().value_or(L"");
    if (SUCCEEDED(hr) && !SafeEntryPath(name)) {
      unsafe_name = name;
      break;
    }
  }
  return hr;
}

// Gives the folder to extract into once every entry name passed, so a
// refused archive leaves no folder behind.
using TargetOpener = std::function<ArchiveResult(FolderView& target)>;

// `file` is the archive opened for reading; `archive_path` names it in
// messages.
ArchiveResult ExtractArchive(const Plugin& plugin, ScopedFileHandle file, const std::filesystem::path& archive_path,
                             const TargetOpener& open_target, const ProgressCallback& progress) {
  const std::string what = "extracting " + PathText(archive_path);
  if (!plugin.loaded()) return {E_UNEXPECTED, "archive plug-in not loaded"};
  ComPtr<FileInStream> stream(new FileInStream(std::move(file)));

  ComPtr<plugin::IInArchive> archive;
  HRESULT hr = plugin.CreateObject(plugin::kClsid7z, plugin::kIidInArchive, archive.receive());
  if (FAILED(hr) || !archive) return {FAILED(hr) ? hr : E_NOINTERFACE, "plug-in cannot read 7z archives"};

  OperationMonitor monitor(progress);
  ComPtr<OpenCallback> open_callback(new OpenCallback(monitor));
  const uint64_t signature_at_start = 0;
  hr = archive->Open(stream.get(), &signature_at_start, open_callback.get());
  // S_FALSE is the plug-in's answer for anything that is not a whole 7z
  // archive (another format, a truncated file, encrypted headers).
  if (hr == S_FALSE) {
    return {HRESULT_FROM_WIN32(ERROR_BAD_FORMAT), "not a 7z archive, or damaged: " + PathText(archive_path)};
  }
  if (hr != S_OK) return monitor.Finish(hr, "opening " + PathText(archive_path));
  OpenedArchive opened(archive.get());

  std::optional<std::wstring> unsafe_name;
  hr = FindUnsafeEntry(archive.get(), unsafe_name);
  if (FAILED(hr)) return {hr, "cannot list " + PathText(archive_path)};
  if (unsafe_name) {
    return {HRESULT_FROM_WIN32(ERROR_INVALID_NAME),
            "unsafe entry name \"" + WideToUtf8(*unsafe_name) + "\" in " + PathText(archive_path)};
  }

  FolderView target;
  if (ArchiveResult opened_target = open_target(target); !opened_target.ok()) return opened_target;
  if (target.handle == INVALID_HANDLE_VALUE || target.path.empty()) {
    return {E_INVALIDARG, "no target folder to extract into"};
  }
  ComPtr<ExtractCallback> callback(new ExtractCallback(archive.get(), target, monitor));
  hr = archive->Extract(nullptr, UINT32_MAX, 0, callback.get());
  callback->Finish(hr == S_OK && !monitor.failure() && !monitor.cancelled());
  return monitor.Finish(hr, what);
}

}  // namespace

ArchiveResult Extract(const Plugin& plugin, const std::filesystem::path& archive_path,
                      const std::filesystem::path& target_folder, const ProgressCallback& progress) {
  try {
    ScopedFileHandle file(CreateFileW(archive_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return {LastError(), "cannot open archive " + PathText(archive_path)};
    if (target_folder.empty()) return {E_INVALIDARG, "no target folder to extract into"};
    HeldFolder held;
    const auto open_target = [&](FolderView& target) -> ArchiveResult {
      std::error_code error;
      const std::filesystem::path root = std::filesystem::absolute(target_folder, error);
      if (!error) std::filesystem::create_directories(root, error);
      if (error) return {E_FAIL, "cannot create folder " + PathText(target_folder) + ": " + error.message()};
      if (const DWORD hold_error = HoldFolderBelow(root.native(), L"", FolderCreation::kExistingOnly, held)) {
        return {HRESULT_FROM_WIN32(hold_error), "cannot create folder " + PathText(target_folder)};
      }
      target = ViewOf(held);
      return {};
    };
    return ExtractArchive(plugin, std::move(file), archive_path, open_target, progress);
  } catch (const std::bad_alloc&) {
    return {E_OUTOFMEMORY, "out of memory while extracting"};
  } catch (const std::exception& error) {
    return {E_FAIL, "extracting " + PathText(archive_path) + " failed: " + error.what()};
  }
}

ArchiveResult Extract(const Plugin& plugin, HANDLE archive_file, const std::filesystem::path& archive_path,
                      const FolderView& target, const ProgressCallback& progress) {
  try {
    // A second handle on the same open file: the stream owns it, and the
    // caller's sharing terms keep holding while either is open.
    ScopedFileHandle file;
    if (!DuplicateHandle(GetCurrentProcess(), archive_file, GetCurrentProcess(), file.receive(), 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      file.release();
      return {LastError(), "cannot use archive " + PathText(archive_path)};
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) {
      return {LastError(), "cannot read archive " + PathText(archive_path)};
    }
    return ExtractArchive(
        plugin, std::move(file), archive_path,
        [&target](FolderView& view) {
          view = target;
          return ArchiveResult{};
        },
        progress);
  } catch (const std::bad_alloc&) {
    return {E_OUTOFMEMORY, "out of memory while extracting"};
  } catch (const std::exception& error) {
    return {E_FAIL, "extracting " + PathText(archive_path) + " failed: " + error.what()};
  }
}

}  // namespace archive
