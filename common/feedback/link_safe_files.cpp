/*
 * Lists and copies from folders only by handle: each folder is listed from its open handle,
 * sub-folders are opened relative to a held parent, and reparse-point entries are skipped before
 * any visit or descent. ForEachEntryBelow keeps a stack of open listings. CopyPlainFile fixes the
 * byte range once and streams it into a new target. ReaderRights wraps only the opens.
 */
#include "common/feedback/link_safe_files.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/places/user_work_probe.h"

namespace {

// A 50 MiB log is copied in 200 reads of this size.
constexpr DWORD kCopyChunkBytes = 256 * 1024;

bool IsLink(DWORD attributes) { return attributes & FILE_ATTRIBUTE_REPARSE_POINT; }

// One folder being listed, open so it keeps being the folder that was checked.
struct Listing {
  FolderView view;
  ScopedFileHandle handle;  // empty for the caller's own root
  std::vector<FolderEntryInfo> entries;
  size_t next = 0;
};

bool List(Listing& listing) { return ListFolderEntries(listing.view.handle, listing.entries) == ERROR_SUCCESS; }

}  // namespace

// Only kUser changes rights, and only for the object's lifetime; kInstaller keeps the current
// ones.
ReaderRights::ReaderRights(SourceReader reader) {
  if (reader != SourceReader::kUser) return;
  as_user_.emplace();
  ProbeUserWork("diagnosis sources");
}

void ForEachEntry(const FolderView& folder, const std::function<void(const FolderEntry&)>& visit) {
  std::vector<FolderEntryInfo> entries;
  if (ListFolderEntries(folder.handle, entries) != ERROR_SUCCESS) return;
  for (const FolderEntryInfo& entry : entries) {
    if (!IsLink(entry.attributes)) visit(FolderEntry{folder, entry.name, entry.attributes});
  }
}

void ForEachEntryBelow(const FolderView& root, SourceReader reader,
                       const std::function<void(const FolderEntry&)>& visit) {
  // An explicit stack: however deep the tree, no recursion.
  std::vector<Listing> stack(1);
  // The root keeps no handle of its own here; the caller holds it open.
  stack.back().view = root;
  if (!List(stack.back())) return;
  while (!stack.empty()) {
    Listing& top = stack.back();
    // Popping a finished listing closes its folder handle.
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const FolderEntryInfo& info = top.entries[top.next++];
    if (IsLink(info.attributes)) continue;
    const FolderEntry entry{top.view, info.name, info.attributes};
    visit(entry);
    if (!entry.is_folder()) continue;
    Listing below;
    DWORD error = ERROR_SUCCESS;
    {
      // The rights cover only the open; listing and visiting go on with the caller's rights.
      const ReaderRights rights(reader);
      error = OpenSubFolder(top.view, info.name, EntryOpening::kOpenExisting, below.view, below.handle);
    }
    // A sub-folder that cannot be opened or listed is skipped. Pushing it makes it the next one
    // walked, depth first.
    if (error == ERROR_SUCCESS && List(below)) stack.push_back(std::move(below));
  }
}

bool CopyPlainFile(const FolderView& source, std::wstring_view name, SourceReader reader, const FolderView& target,
                   std::wstring_view target_name, uint64_t size_limit, LargerFile larger) {
  // Shared for everything: logs are copied while their programs write them.
  // A file with a second name may be one that only administrators can read,
  // linked into a folder its user can write: it is refused with links.
  ScopedFileHandle in;
  {
    const ReaderRights rights(reader);
    const EntryRequest request{EntryKind::kFile, EntryOpening::kOpenExisting, GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    if (OpenFolderEntry(source, name, request, in) != ERROR_SUCCESS) return false;
  }
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(in.get(), FileStandardInfo, &standard, sizeof standard) || standard.Directory) {
    return false;
  }
  // The size is read once, so bytes appended later are not copied.
  const auto size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  uint64_t first = 0;
  // With a limit of 52,428,800: kSkipped refuses a file of exactly that size, and kEndKept starts
  // a 52,428,806-byte file at byte 6.
  if (larger == LargerFile::kSkipped && size >= size_limit) return false;
  if (larger == LargerFile::kEndKept && size > size_limit) first = size - size_limit;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(first);
  if (!SetFilePointerEx(in.get(), start, nullptr, FILE_BEGIN)) return false;

  ScopedFileHandle out;
  // Share mode 0 keeps others out while the file is written; DELETE lets a failed copy be removed
  // through this same handle.
  const EntryRequest made{EntryKind::kFile, EntryOpening::kCreateNew, GENERIC_WRITE | DELETE, 0};
  if (OpenFolderEntry(target, target_name, made, out) != ERROR_SUCCESS) return false;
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
  if (!copied) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(out.get(), FileDispositionInfo, &remove, sizeof remove);
  }
  // An empty source copies nothing yet returns true, leaving an empty target.
  return copied;
}
