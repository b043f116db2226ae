// Which folder the custom card takes when the user browses for one: the
// chosen folder with "Pellora" appended, on a local NTFS or ReFS drive only,
// with advice when a solid-state drive would serve better.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct FolderDriveFacts {
  std::function<bool(wchar_t letter)> is_usb;
  std::function<bool(wchar_t letter)> is_ntfs_or_refs;
};

struct FolderChoice {
  enum class Advice { kNone, kSolidState, kRemovable };
  // The folder to put into the edit; empty when the choice is refused.
  std::wstring folder;
  Advice advice = Advice::kNone;
  wchar_t chosen_drive = 0;
  wchar_t ssd_drive = 0;
};

// `chosen` is the picker's path; `ssd_drive` the solid-state drive the
// default folders chose (0 for none) and `ssd_drives` every solid-state drive.
FolderChoice DecideInstallFolder(const std::wstring& chosen, wchar_t ssd_drive, const std::vector<wchar_t>& ssd_drives,
                                 const FolderDriveFacts& drives);

// The advice boxes' texts.
std::wstring SolidStateAdviceText(wchar_t chosen_drive, wchar_t ssd_drive);
std::wstring RemovableAdviceText(wchar_t chosen_drive);
