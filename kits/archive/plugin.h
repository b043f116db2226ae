// The loaded 7-Zip plug-in that extraction and archive creation go through.
// It is loaded from a full path only, never searched for, and optionally only
// after its bytes were found equal to the copy the program carries.
#pragma once

#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <span>

#include "foundation/scoped_handle.h"
#include "kits/archive/archive_result.h"
#include "kits/archive/plugin_interfaces.h"

namespace archive {

class Plugin {
 public:
  Plugin() = default;
  Plugin(Plugin&& other) noexcept;
  Plugin& operator=(Plugin&& other) noexcept;

  // Loads the plug-in at `full_path` (a relative path is refused).
  ArchiveResult Load(const std::filesystem::path& full_path);

  // Loads it only when the file's bytes equal `expected`. The file is held
  // open without write or delete sharing from the comparison until the
  // loader has mapped it, so what is loaded is what was compared.
  ArchiveResult LoadVerified(const std::filesystem::path& full_path, std::span<const std::byte> expected);

  bool loaded() const { return create_object_ != nullptr; }

  // Creates one of the plug-in's objects; E_UNEXPECTED when nothing is loaded.
  HRESULT CreateObject(const GUID& clsid, const GUID& iid, void** out) const;

 private:
  ScopedModule module_;
  plugin::CreateObjectFunction create_object_ = nullptr;
};

// The bytes of resource `id` of `type` in `module`, as mapped with the module;
// empty when there is no such resource.
std::span<const std::byte> FindModuleResource(HMODULE module, int id, const wchar_t* type);

}  // namespace archive
