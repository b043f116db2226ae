#include "src/toast/icon_file.h"

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/places/folder_entries.h"
#include "foundation/places/plain_file_name.h"
#include "foundation/scoped_handle.h"

namespace {

// The icon group resource: a 6-byte header (reserved, type 1, count) and a
// 14-byte entry per image, which names the image's own RT_ICON resource. The
// file has the same header and 16-byte entries that give each image's
// offset in the file instead.
constexpr size_t kHeaderSize = 6;
constexpr size_t kGroupEntrySize = 14;
constexpr size_t kFileEntrySize = 16;
// The resource types RT_ICON and RT_GROUP_ICON.
constexpr WORD kIconType = 3;
constexpr WORD kIconGroupType = 14;

std::span<const uint8_t> ResourceBytes(HMODULE module, const wchar_t* name, const wchar_t* type) {
  HRSRC resource = FindResourceW(module, name, type);
  if (!resource) return {};
  const DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = size ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const uint8_t*>(bytes), size};
}

uint32_t Read(std::span<const uint8_t> bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

void Append(std::string& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// "\\?\C:\x" as "C:\x" and "\\?\UNC\server\x" as "\\server\x": the form
// other programs read from the registry.
std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
  if (path.starts_with(L"\\\\?\\")) return path.substr(4);
  return path;
}

}  // namespace

std::optional<std::string> IconFileBytes(HMODULE module, WORD icon_group_id) {
  const auto group = ResourceBytes(module, MAKEINTRESOURCEW(icon_group_id), MAKEINTRESOURCEW(kIconGroupType));
  if (group.size() < kHeaderSize || Read(group, 2, 2) != 1) return std::nullopt;
  const size_t count = Read(group, 4, 2);
  if (count == 0 || group.size() < kHeaderSize + count * kGroupEntrySize) return std::nullopt;

  std::vector<std::span<const uint8_t>> images;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + i * kGroupEntrySize;
    const WORD image_id = static_cast<WORD>(Read(group, entry + 12, 2));
    const auto image = ResourceBytes(module, MAKEINTRESOURCEW(image_id), MAKEINTRESOURCEW(kIconType));
    if (image.empty()) return std::nullopt;
    images.push_back(image);
  }
  std::string file;
  Append(file, 0, 2);
  Append(file, 1, 2);
  Append(file, static_cast<uint32_t>(count), 2);
  size_t offset = kHeaderSize + count * kFileEntrySize;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = kHeaderSize + i * kGroupEntrySize;
    // Width, height, colours, reserved, planes and bits as the group has them.
    file.append(reinterpret_cast<const char*>(&group[entry]), 8);
    Append(file, static_cast<uint32_t>(images[i].size()), 4);
    Append(file, static_cast<uint32_t>(offset), 4);
    offset += images[i].size();
  }
  for (const auto& image : images) file.append(reinterpret_cast<const char*>(image.data()), image.size());
  return file;
}

std::wstring WriteNewFile(const HeldFolder& folder, std::wstring_view name, const std::string& bytes) {
  if (!folder || !IsPlainFileName(name) || bytes.size() > MAXDWORD) return {};
  // The file is made by handle relative to the held folder (the install
  // folder, which the store's setup also writes as administrator). A file,
  // hard link or link planted under the name goes itself; what it points at
  // stays as it is. A folder under the name stays, and nothing is written.
  const FolderView view = ViewOf(folder);
  ScopedFileHandle file;
  const EntryRequest existing{EntryKind::kFile, EntryOpening::kOpenExisting, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
  switch (const DWORD error = OpenFolderEntry(view, name, existing, file)) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case kErrorLinkInFolderPath:
    case kErrorSecondNameOfFile: break;
    default: SetLastError(error); return {};
  }
  file.reset();
  if (const DWORD error = ReplaceFolderEntry(view, name, GENERIC_WRITE | DELETE, 0, file)) {
    SetLastError(error);
    return {};
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
    return {};
  }
  return WithoutLongPathPrefix(folder.path() + L"\\" + std::wstring(name));
}
