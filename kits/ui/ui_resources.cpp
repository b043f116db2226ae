#include "kits/ui/ui_resources.h"

#include <algorithm>

#include "foundation/logger.h"
#include "foundation/text_encoding.h"

namespace DuiLib {
namespace {

// Resampled pictures kept; a window uses a few dozen at a time, and the
// carousel and the window sizes bring a few more.
constexpr size_t kMaxResizedImages = 128;

// Package member names use "/" whatever the layout wrote.
std::string MemberName(std::wstring_view name) {
  std::wstring member(name);
  std::replace(member.begin(), member.end(), L'\\', L'/');
  return WideToUtf8(member);
}

}  // namespace

UiResources& UiResources::Instance() {
  static UiResources resources;
  return resources;
}

void UiResources::SetInstance(HINSTANCE instance) {
  std::lock_guard lock(mutex_);
  instance_ = instance;
}

HINSTANCE UiResources::GetInstance() const {
  std::lock_guard lock(mutex_);
  return instance_ ? instance_ : GetModuleHandleW(nullptr);
}

bool UiResources::SetSkinPackage(std::span<const uint8_t> bytes) {
  auto package = ZipPackage::Open(bytes);
  std::lock_guard lock(mutex_);
  package_ = std::move(package);
  images_.clear();
  resized_images_.clear();
  return package_.has_value();
}

bool UiResources::LoadSkinPackageFromResource(HMODULE module, WORD id, const wchar_t* type) {
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource) return false;
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = size ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  return SetSkinPackage({static_cast<const uint8_t*>(bytes), size});
}

bool UiResources::HasSkinPackage() const {
  std::lock_guard lock(mutex_);
  return package_.has_value();
}

std::optional<std::string> UiResources::ReadSkinFile(std::wstring_view name) const {
  std::lock_guard lock(mutex_);
  if (!package_) return std::nullopt;
  return package_->Read(MemberName(name));
}

bool UiResources::HoldImage(std::wstring_view name, std::span<const uint8_t> bytes) {
  if (name.empty()) return false;
  auto decoded = DecodeImage(bytes);
  if (!decoded) return false;
  auto image = std::make_shared<const Image>(std::move(*decoded));
  std::lock_guard lock(mutex_);
  images_.insert_or_assign(std::wstring(name), std::move(image));
  std::erase_if(resized_images_, [name](const auto& entry) { return std::get<0>(entry.first) == name; });
  return true;
}

std::shared_ptr<const Image> UiResources::GetImage(std::wstring_view name) {
  if (name.empty()) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (const auto cached = images_.find(name); cached != images_.end()) return cached->second;
  }
  const auto bytes = ReadSkinFile(name);
  std::shared_ptr<const Image> image;
  if (bytes) {
    if (auto decoded = DecodeImage({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()})) {
      image = std::make_shared<const Image>(std::move(*decoded));
    }
  }
  if (!image) Log("image {} is missing or cannot be decoded; it draws nothing", WideToUtf8(name));
  std::lock_guard lock(mutex_);
  return images_.emplace(std::wstring(name), std::move(image)).first->second;
}

std::shared_ptr<const Image> UiResources::GetImage(std::wstring_view name, SIZE size) {
  const auto image = GetImage(name);
  if (!image) return nullptr;
  if (size.cx == image->width && size.cy == image->height) return image;
  auto key = std::make_tuple(std::wstring(name), size.cx, size.cy);
  {
    std::lock_guard lock(mutex_);
    if (const auto cached = resized_images_.find(key); cached != resized_images_.end()) return cached->second;
  }
  auto resized = ResizeImage(*image, size.cx, size.cy);
  std::shared_ptr<const Image> result = resized ? std::make_shared<const Image>(std::move(*resized)) : nullptr;
  std::lock_guard lock(mutex_);
  if (resized_images_.size() >= kMaxResizedImages) resized_images_.clear();
  return resized_images_.emplace(std::move(key), std::move(result)).first->second;
}

UiScale UiResources::GetScale() {
  std::lock_guard lock(mutex_);
  if (test_dpi_ > 0) return UiScale(test_dpi_);
  if (system_dpi_ == 0) system_dpi_ = SystemDpi();
  return UiScale(system_dpi_);
}

void UiResources::SetDpiForTesting(int dpi) {
  std::lock_guard lock(mutex_);
  test_dpi_ = dpi;
}

}  // namespace DuiLib
