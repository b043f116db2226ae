/*
 * Loads the plug-in DLL from an absolute path and keeps its module together with the CreateObject
 * entry, the only export used. Load keeps both only when both were obtained. LoadVerified first
 * compares the file's bytes with the expected copy through a handle it keeps open. It then loads
 * by that handle's final path and checks that the loaded module names the same open file. Every
 * failure leaves the object unloaded.
 */
#include "kits/archive/plugin.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "foundation/executable_path.h"
#include "foundation/places/file_identity.h"
#include "foundation/places/held_folder.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"

namespace archive {
namespace {

ArchiveResult Failure(HRESULT code, std::string message) { return {code, std::move(message)}; }

HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

std::string PathText(const std::filesystem::path& path) { return WideToUtf8(path.native()); }

// Whether the open file holds exactly `expected`.
bool FileHoldsBytes(HANDLE file, std::span<const std::byte> expected, HRESULT& read_error) {
  read_error = S_OK;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    read_error = LastError();
    return false;
  }
  // A size mismatch returns false with read_error still S_OK, which LoadVerified reports as a
  // differing file rather than a read failure.
  if (static_cast<uint64_t>(size.QuadPart) != expected.size()) return false;
  // Compares in 64 KiB pieces; a 150000-byte copy takes reads of 65536, 65536 and 18928 bytes,
  // each checked at its offset.
  std::vector<std::byte> buffer(1 << 16);
  size_t offset = 0;
  while (offset < expected.size()) {
    const DWORD wanted = static_cast<DWORD>(std::min(buffer.size(), expected.size() - offset));
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), wanted, &got, nullptr)) {
      read_error = LastError();
      return false;
    }
    // A file that ends early counts as a mismatch, not an error.
    if (got == 0) return false;
    if (!std::equal(buffer.begin(), buffer.begin() + got, expected.begin() + offset)) return false;
    offset += got;
  }
  return true;
}

}  // namespace

Plugin::Plugin(Plugin&& other) noexcept
    : module_(std::move(other.module_)), create_object_(std::exchange(other.create_object_, nullptr)) {}

Plugin& Plugin::operator=(Plugin&& other) noexcept {
  if (this != &other) {
    // other's entry is set to null, so other.loaded() is false afterwards.
    create_object_ = std::exchange(other.create_object_, nullptr);
    module_ = std::move(other.module_);
  }
  return *this;
}

ArchiveResult Plugin::Load(const std::filesystem::path& full_path) {
  // Drops whatever was loaded before, so a failed load leaves nothing loaded rather than the
  // previous plug-in.
  module_.reset();
  create_object_ = nullptr;
  if (!full_path.is_absolute()) {
    return Failure(E_INVALIDARG, "plug-in path is not absolute: " + PathText(full_path));
  }
  // Its own imports come from the system folder only, never from beside it.
  ScopedModule module(LoadLibraryExW(full_path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (!module) return Failure(LastError(), "cannot load plug-in " + PathText(full_path));
  auto create_object = reinterpret_cast<plugin::CreateObjectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), plugin::kCreateObjectName)));
  if (!create_object) {
    return Failure(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
                   "plug-in has no CreateObject entry: " + PathText(full_path));
  }
  module_ = std::move(module);
  create_object_ = create_object;
  return {};
}

ArchiveResult Plugin::LoadVerified(const std::filesystem::path& full_path, std::span<const std::byte> expected) {
  module_.reset();
  create_object_ = nullptr;
  // An empty span could only match a zero-length file, so it is refused before anything is opened.
  if (expected.empty()) return Failure(E_INVALIDARG, "no expected plug-in bytes to compare with");
  if (!full_path.is_absolute()) {
    return Failure(E_INVALIDARG, "plug-in path is not absolute: " + PathText(full_path));
  }
  ScopedFileHandle file(CreateFileW(full_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return Failure(LastError(), "cannot open plug-in " + PathText(full_path));
  HRESULT read_error = S_OK;
  if (!FileHoldsBytes(file.get(), expected, read_error)) {
    if (FAILED(read_error)) return Failure(read_error, "cannot read plug-in " + PathText(full_path));
    return Failure(TRUST_E_BAD_DIGEST,
                   "plug-in differs from the expected copy: " + PathText(full_path));
  }
  // Loaded by the held file's own final path, and the module then found to
  // be that very file: no folder or link on the way can lead the loader to
  // another one.
  const std::wstring final_path = UsualPathForm(FinalPathOf(file.get()));
  // An empty name for the held handle is reported with the system's last error.
  if (final_path.empty()) return Failure(LastError(), "cannot name plug-in " + PathText(full_path));
  ArchiveResult loaded = Load(final_path);
  if (!loaded.ok()) return loaded;
  // Compares the path the loader reports for the mapped module with the file still held open; when
  // they differ, the module is dropped and the result is a digest failure, as for differing bytes.
  if (!NamesOpenFile(ModuleFileName(module_.get()), file.get())) {
    create_object_ = nullptr;
    module_.reset();
    return Failure(TRUST_E_BAD_DIGEST, "loaded plug-in is not the file compared: " + PathText(full_path));
  }
  return loaded;
}

HRESULT Plugin::CreateObject(const GUID& clsid, const GUID& iid, void** out) const {
  // out is cleared first, so the caller sees null on each failure this wrapper returns itself.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!create_object_) return E_UNEXPECTED;
  return create_object_(&clsid, &iid, out);
}

// Also empty when loading or locking fails or the size is zero; the span points into the module's
// image and is valid only while the module stays loaded.
std::span<const std::byte> FindModuleResource(HMODULE module, int id, const wchar_t* type) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource) return {};
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return {};
  return {static_cast<const std::byte*>(bytes), size};
}

}  // namespace archive
