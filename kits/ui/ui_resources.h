// What every window of the toolkit draws from: the program instance (for
// the window icon), the skin package held in memory (layouts and images),
// the cache of decoded images and the scale the windows are drawn at. One
// per process; thread-safe.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "kits/ui/image.h"
#include "kits/ui/ui_scale.h"
#include "kits/ui/zip_package.h"

namespace DuiLib {

class UiResources {
 public:
  static UiResources& Instance();

  void SetInstance(HINSTANCE instance);
  // The instance given, else the executable's.
  HINSTANCE GetInstance() const;

  // Keeps its own copy of a zip package and forgets the decoded images.
  // False, leaving no package, when the bytes are empty or not a zip.
  bool SetSkinPackage(std::span<const uint8_t> bytes);
  // The same with the bytes of a module's resource; false when the resource
  // is missing or empty (nothing is logged: the caller decides).
  bool LoadSkinPackageFromResource(HMODULE module, WORD id, const wchar_t* type);
  bool HasSkinPackage() const;

  // A file of the package by its name ("pellor_install_ui.xml", "img/a.png").
  std::optional<std::string> ReadSkinFile(std::wstring_view name) const;

  // Decodes `bytes` (a picture the program downloaded into memory) and keeps
  // it under `name`, which no package member may have, replacing what the
  // name held. False, with the name left as it was, when they cannot be
  // decoded. Pictures are only ever read from memory, never from a file a
  // name might point at.
  bool HoldImage(std::wstring_view name, std::span<const uint8_t> bytes);

  // A decoded image, cached by name: one held by HoldImage, else a package
  // member. Null when it is missing or cannot be decoded; such a name is
  // logged once and then draws nothing.
  std::shared_ptr<const Image> GetImage(std::wstring_view name);
  // The same picture resampled smoothly to `size`, for a window drawn at
  // another scale than its layout's; cached by name and size. Null when the
  // picture is, or when it cannot be resampled to that size.
  std::shared_ptr<const Image> GetImage(std::wstring_view name, SIZE size);

  // The scale of the windows made from now on: the system's DPI, read once.
  UiScale GetScale();
  // For tests: windows made from now on are drawn at this DPI; 0 gives the
  // system's back.
  void SetDpiForTesting(int dpi);

  UiResources(const UiResources&) = delete;
  UiResources& operator=(const UiResources&) = delete;

 private:
  UiResources() = default;

  mutable std::mutex mutex_;
  HINSTANCE instance_ = nullptr;
  std::optional<ZipPackage> package_;
  std::map<std::wstring, std::shared_ptr<const Image>, std::less<>> images_;
  std::map<std::tuple<std::wstring, LONG, LONG>, std::shared_ptr<const Image>> resized_images_;
  int system_dpi_ = 0;  // 0 until read
  int test_dpi_ = 0;
};

}  // namespace DuiLib
