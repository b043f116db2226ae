/*
 * Stores each channel's component list as a JSON file in an administrators-only folder below the
 * data folder. Every call takes the folders again through TakeListFolder, so nothing stays held
 * between calls. Get and Forget use only folders that already exist, while Set creates missing
 * ones. Each file is opened, renamed or removed relative to the held list folder's handle. Set
 * writes a ".part" file beside the list and renames it onto the list's name.
 */
#include "src/impl/component_list_cache.h"

#include <windows.h>

#include <fmt/xchar.h>

#include "foundation/places/admin_only_folder.h"
#include "foundation/places/folder_entries.h"
#include "foundation/places/held_folder.h"
#include "foundation/local_tables/oem_table.h"
#include "foundation/logger.h"
#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"
#include "foundation/places/usual_path_form.h"
#include "foundation/places/whole_file_io.h"
#include "src/config/data_folder.h"

namespace {

constexpr wchar_t kListFolder[] = L"component_lists";
constexpr wchar_t kPartSuffix[] = L".part";
// A component list is a few kilobytes.
constexpr size_t kListFileLimit = 4 << 20;

// Both holds live as long as the struct, so the data folder stays held while the list folder
// inside it is used. The struct counts as taken only when the list folder is held.
struct ListFolder {
  HeldFolder data;
  HeldFolder folder;
  explicit operator bool() const { return folder.held(); }
};

// `creation` kExistingOnly: a data folder that is not there holds no list.
ListFolder TakeListFolder(const std::wstring& data_folder, FolderCreation creation) {
  ListFolder lists;
  // An empty path, or a data folder that cannot be held, returns an empty ListFolder without a log
  // line.
  if (data_folder.empty() || HoldDataFolder(data_folder, creation, lists.data) != ERROR_SUCCESS) return {};
  // The list folder is taken below the held data folder's own path in usual form, not below the
  // configured string.
  if (const DWORD error = TakeAdminOnlyFolder(UsualPathForm(lists.data.path()), kListFolder, lists.folder)) {
    Log("component list folder not taken, native code: {}", error);
    return {};
  }
  return lists;
}

}  // namespace

std::wstring ComponentListFileName(uint64_t channel_id) {
  // Example: channel 42 gives "client_update_info.42.json".
  return fmt::format(L"client_update_info.{}.json", channel_id);
}

std::optional<data::ClientUpdateInfo> ComponentListCache::Get(uint64_t channel_id) const {
  const ListFolder lists = TakeListFolder(data_folder_, FolderCreation::kExistingOnly);
  if (!lists) return std::nullopt;
  ScopedFileHandle file;
  const EntryRequest read{.kind = EntryKind::kFile, .opening = EntryOpening::kOpenExisting, .access = GENERIC_READ,
                          .share = FILE_SHARE_READ};
  if (OpenFolderEntry(ViewOf(lists.folder), ComponentListFileName(channel_id), read, file) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // A read that gives nothing returns nothing silently; only a parse failure is logged.
  const std::optional<std::string> text = ReadWholeFile(file.get(), kListFileLimit);
  if (!text) return std::nullopt;
  std::optional<data::ClientUpdateInfo> info = ParseClientUpdateInfo(*text);
  if (!info) Log("kept component list not valid, channel: {}", channel_id);
  return info;
}

bool ComponentListCache::Set(uint64_t channel_id, const data::ClientUpdateInfo& info) const {
  std::string text;
  try {
    // The list is serialised before any folder is taken, so a list that cannot be serialised
    // leaves the disk untouched.
    text = nlohmann::json(info).dump();
  } catch (const nlohmann::json::exception&) {
    return false;  // text that is not UTF-8 cannot be kept
  }
  const ListFolder lists = TakeListFolder(data_folder_, FolderCreation::kCreateMissing);
  if (!lists) return false;
  const FolderView view = ViewOf(lists.folder);
  const std::wstring name = ComponentListFileName(channel_id);
  // Written aside and put in place whole: a reader finds the old list or
  // the new one.
  ScopedFileHandle part;
  // Share mode 0 keeps anyone else from opening the part file while it is written. DELETE access
  // is requested along with writing, and this same handle is later passed to the rename.
  DWORD error = ReplaceFolderEntry(view, name + kPartSuffix, GENERIC_WRITE | DELETE, 0, part);
  // The bytes are flushed before the rename. The error code is read with GetLastError after
  // whichever of the write or the flush failed.
  if (error == ERROR_SUCCESS && !(WriteWholeFile(part.get(), text) && FlushFileBuffers(part.get()))) {
    error = GetLastError();
  }
  if (error == ERROR_SUCCESS) error = RenameFolderEntry(view, part.get(), name, true);
  if (error != ERROR_SUCCESS) {
    Log("component list not kept, channel: {}, native code: {}", channel_id, error);
    // The handle is closed before the part file is removed by name, since it was opened with no
    // sharing.
    part.reset();
    RemoveFolderEntry(view, name + kPartSuffix);
    return false;
  }
  return true;
}

void ComponentListCache::Forget(uint64_t channel_id) const {
  const ListFolder lists = TakeListFolder(data_folder_, FolderCreation::kExistingOnly);
  if (!lists) return;
  // Any nonzero error from the removal is only logged.
  if (const DWORD error = RemoveFolderEntry(ViewOf(lists.folder), ComponentListFileName(channel_id))) {
    Log("component list not removed, channel: {}, native code: {}", channel_id, error);
  }
}
