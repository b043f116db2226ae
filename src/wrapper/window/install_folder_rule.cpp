#include "src/wrapper/window/install_folder_rule.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/xchar.h>


FolderChoice DecideInstallFolder(const std::wstring& chosen, wchar_t ssd_drive, const std::vector<wchar_t>& ssd_drives,
                                 const FolderDriveFacts& drives) {
  FolderChoice choice;
  if (chosen.empty()) return choice;
  // The drive probes take upper-case letters; the picker may give either.
  const wchar_t drive = static_cast<wchar_t>(std::towupper(chosen.front()));
  choice.chosen_drive = drive;
  if (drives.is_usb(drive) || !drives.is_ntfs_or_refs(drive)) {
    choice.advice = FolderChoice::Advice::kRemovable;
    return choice;
  }
  choice.folder = (std::filesystem::path(chosen) / L"Pellora").wstring();
  const auto upper = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); };
  const bool chosen_is_ssd = std::any_of(ssd_drives.begin(), ssd_drives.end(),
                                         [&](wchar_t ssd) { return upper(ssd) == drive; });
  if (ssd_drive != 0 && upper(ssd_drive) != drive && !chosen_is_ssd) {
    choice.advice = FolderChoice::Advice::kSolidState;
    choice.ssd_drive = ssd_drive;
  }
  return choice;
}

std::wstring SolidStateAdviceText(wchar_t chosen_drive, wchar_t ssd_drive) {
  return fmt::format(L"该目录位于机械硬盘{}盘，可能会导致应用出现卡顿、无响应，建议选择固态硬盘{}盘，以获得更流畅的体验",
                     chosen_drive, ssd_drive);
}

std::wstring RemovableAdviceText(wchar_t chosen_drive) {
  return fmt::format(L"该目录所在的{}盘是移动硬盘或者不是 NTFS 格式分区，可能会导致安装失败，建议选择其他硬盘分区（NTFS 格式且为本地硬盘）",
                     chosen_drive);
}
