#include "report/utils/device_id_profile.h"

#include <optional>
#include <string_view>

#include "report/log/log_record.h"
#include "report/utils/device_id_constants.h"
#include "report/utils/held_file.h"
#include "report/utils/held_folder_chain.h"
#include "report/utils/md5.h"
#include "report/utils/roaming_folder.h"
#include "report/utils/text_conversion.h"

namespace ZRMacID {
namespace {

std::string ReadValue(const std::wstring& path, const wchar_t* key) {
  wchar_t value[kProfileValueBuffer] = {};
  GetPrivateProfileStringW(kProfileSection, key, L"", value, kProfileValueBuffer, path.c_str());
  return Trovel::WideToAnsi(value);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

int HexValue(char c) {
  c = LowerAscii(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<DeviceIdBytes> ParseIdentifier(std::string_view text) {
  DeviceIdBytes id{};
  if (text.size() != id.size() * 2) return std::nullopt;
  for (size_t i = 0; i < id.size(); ++i) {
    const int high = HexValue(text[i * 2]);
    const int low = HexValue(text[i * 2 + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return id;
}

int CountPresent(const std::string& a, const std::string& b, const std::string& c) {
  return static_cast<int>(!a.empty()) + static_cast<int>(!b.empty()) + static_cast<int>(!c.empty());
}

std::string ProfileText(const DeviceIdBytes& id, const Fingerprints& now) {
  return "[Profile]\r\nconfig1=" + HexLower(id) + "\r\nconfig2=" + now.mac + "\r\nconfig3=" + now.disk +
         "\r\nconfig4=" + now.cpu + "\r\nconfig5=1\r\n";
}

}  // namespace

Trovel::FileHandle OpenProfileFile(const std::filesystem::path& root, Trovel::HeldFolders& folders, std::wstring& path,
                                   DWORD& status) {
  status = kProfileFolderFailed;
  const std::wstring user_folder = root.empty() ? Trovel::RoamingFolder() : root.wstring();
  const DWORD error =
      Trovel::HoldBelowRoamingFolder(user_folder, {kMakerFolder, kLibraryFolder}, folders, "device profile");
  if (error != ERROR_SUCCESS) {
    TROVEL_LOG(Trovel::kLogError) << "profile folder refused, error: " << error;
    return {};
  }
  // Opened by the held folder's handle, as itself: a link or a second name
  // of another file is no profile.
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
  Trovel::FileHandle file;
  DWORD opened =
      Trovel::OpenInHeldFolder(folders, kProfileFileName, kAccess, kShare, Trovel::FileOpening::kExisting, file);
  if (opened == ERROR_SUCCESS) {
    status = kProfileExisted;
  } else if (opened == ERROR_FILE_NOT_FOUND) {
    opened =
        Trovel::OpenInHeldFolder(folders, kProfileFileName, kAccess, kShare, Trovel::FileOpening::kExistingOrNew, file);
    status = opened == ERROR_SUCCESS ? kProfileCreated : kProfileFileFailed;
  } else {
    status = kProfileFileFailed;
  }
  if (opened == Trovel::kErrorLinkInFolderPath) {
    TROVEL_LOG(Trovel::kLogError) << "profile file refused: a link or a file of several names";
  }
  if (file.valid()) {
    path = Trovel::DriveLetterForm(folders.path() + L"\\" + kProfileFileName);
  } else {
    folders.LetGo();
  }
  return file;
}

bool ReadProfile(const std::wstring& path, const Fingerprints& now, bool& upgrade, DeviceIdBytes& id) {
  upgrade = false;
  const std::string stored_id = ReadValue(path, kIdentifierKey);
  const std::string stored_mac = ReadValue(path, kMacFingerprintKey);
  const std::string stored_disk = ReadValue(path, kDiskFingerprintKey);
  const std::string stored_cpu = ReadValue(path, kCpuFingerprintKey);
  const UINT version = GetPrivateProfileIntW(kProfileSection, kProfileVersionKey, 0, path.c_str());

  const bool match = EqualsIgnoreCase(stored_cpu, now.cpu) &&
                     (EqualsIgnoreCase(stored_mac, now.mac) || EqualsIgnoreCase(stored_disk, now.disk));
  // An identifier that is not 32 hexadecimal digits counts as no profile.
  const std::optional<DeviceIdBytes> parsed = ParseIdentifier(stored_id);
  if (!parsed) return false;
  if (match) id = *parsed;

  const int stored = CountPresent(stored_mac, stored_disk, stored_cpu);
  const int present = CountPresent(now.mac, now.disk, now.cpu);
  // A machine that gained a fingerprint gets a new identifier.
  const bool keep = match && present <= stored;
  if (version != 0 || now.cpu.empty() || (!stored_mac.empty() && !stored_disk.empty()) || present == 3 ||
      present < stored) {
    return keep;
  }
  // Written by an older generator that did not take the processor into
  // account yet: the new identifier will.
  upgrade = true;
  return false;
}

bool WriteProfile(Trovel::FileHandle& file, const Trovel::HeldFolders& folders, const DeviceIdBytes& id,
                  const Fingerprints& now) {
  HANDLE target = file.get();
  LARGE_INTEGER start{};
  LARGE_INTEGER size{};
  const bool emptied = SetFilePointerEx(target, start, nullptr, FILE_BEGIN) && SetEndOfFile(target) &&
                       GetFileSizeEx(target, &size) && size.QuadPart == 0;
  Trovel::FileHandle fresh;
  if (!emptied) {
    // Opened again, and emptied, by the held folder's handle.
    if (Trovel::OpenInHeldFolder(folders, kProfileFileName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 Trovel::FileOpening::kExistingEmptied, fresh) != ERROR_SUCCESS) {
      return false;
    }
    target = fresh.get();
  }
  const std::string text = ProfileText(id, now);
  DWORD written = 0;
  return WriteFile(target, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace ZRMacID
