#include "common/feedback/link_safe_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/file_system.h"
#include "foundation/held_folder.h"
#include "foundation/scoped_handle.h"
#include "foundation/usual_path_form.h"

namespace {

constexpr DWORD kCopyChunkBytes = 256 * 1024;

bool IsLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// One folder being listed: held so it keeps being the folder that was checked.
struct Listing {
  std::wstring folder;
  ScopedFileHandle held;
  ScopedFindHandle find;

  // The next entry other than "." and ".."; false at the end.
  bool Next(WIN32_FIND_DATAW& data) {
    while (true) {
      if (!find) {
        find.reset(
            FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0));
        if (!find) return false;
      } else if (!FindNextFileW(find.get(), &data)) {
        return false;
      }
      const std::wstring_view name = data.cFileName;
      if (name != L"." && name != L"..") return true;
    }
  }
};

bool OpenListing(const std::wstring& folder, Listing& listing) {
  listing.folder = folder;
  listing.held = HoldPlainFolder(folder);
  return listing.held.valid();
}

// Whether the file opened is the one `source` names, reached through no
// link (where the system cannot open a link itself, it shows in the final
// path of what was opened).
bool NamesOpenFile(const std::wstring& source, HANDLE file) {
  const std::wstring final_path = FinalPathOf(file);
  return SameFinalPath(final_path, source) || SameFinalPath(UsualPathForm(final_path), source);
}

}  // namespace

PathKind GetPathKind(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  if (IsLink(attributes)) return PathKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

void ForEachEntry(const std::wstring& folder, const std::function<void(const FolderEntry&)>& visit) {
  Listing listing;
  if (!OpenListing(folder, listing)) return;
  WIN32_FIND_DATAW data{};
  while (listing.Next(data)) {
    if (IsLink(data.dwFileAttributes)) continue;
    visit(FolderEntry{folder + L"\\" + data.cFileName, data.cFileName, data.dwFileAttributes});
  }
}

void ForEachEntryBelow(const std::wstring& root, const std::function<void(const FolderEntry&)>& visit) {
  // An explicit stack: however deep the tree, no recursion.
  std::vector<Listing> stack(1);
  if (!OpenListing(root, stack.back())) return;
  WIN32_FIND_DATAW data{};
  while (!stack.empty()) {
    if (!stack.back().Next(data)) {
      stack.pop_back();
      continue;
    }
    if (IsLink(data.dwFileAttributes)) continue;
    FolderEntry entry{stack.back().folder + L"\\" + data.cFileName, data.cFileName, data.dwFileAttributes};
    visit(entry);
    if (!entry.is_folder()) continue;
    Listing below;
    if (OpenListing(entry.path, below)) stack.push_back(std::move(below));
  }
}

bool CopyPlainFile(const std::wstring& source, const std::wstring& target, uint64_t size_limit, LargerFile larger) {
  // Shared for everything: logs are copied while their programs write them.
  ScopedFileHandle in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                  nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // A file with a second name may be one that only administrators can read,
  // linked into a folder its user can write: it is not copied. (The count of
  // names is read from the standard information, which Wine fills in.)
  FILE_STANDARD_INFO standard{};
  if (!in || !GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !GetFileInformationByHandleEx(in.get(), FileStandardInfo, &standard, sizeof standard) ||
      standard.NumberOfLinks != 1 || !NamesOpenFile(source, in.get())) {
    return false;
  }
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  uint64_t first = 0;
  if (larger == LargerFile::kSkipped && size >= size_limit) return false;
  if (larger == LargerFile::kEndKept && size > size_limit) first = size - size_limit;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(first);
  if (!SetFilePointerEx(in.get(), start, nullptr, FILE_BEGIN)) return false;

  ScopedFileHandle out(
      CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  std::vector<char> buffer(kCopyChunkBytes);
  bool copied = true;
  for (uint64_t left = size - first; left > 0;) {
    DWORD read = 0;
    const auto wanted = static_cast<DWORD>(std::min<uint64_t>(left, kCopyChunkBytes));
    if (!ReadFile(in.get(), buffer.data(), wanted, &read, nullptr)) {
      copied = false;
      break;
    }
    if (read == 0) break;  // cut shorter meanwhile: what there was
    DWORD written = 0;
    if (!WriteFile(out.get(), buffer.data(), read, &written, nullptr) || written != read) {
      copied = false;
      break;
    }
    left -= read;
  }
  out.reset();
  if (!copied) DeleteFileW(target.c_str());
  return copied;
}
