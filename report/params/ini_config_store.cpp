#include "report/params/ini_config_store.h"

#include <memory>

#include "report/utils/user_files_scope.h"

namespace Trovel {
namespace {

// At most 258 characters and the terminator.
constexpr DWORD kValueBuffer = 259;

}  // namespace

IniConfigStore& IniConfigStore::Instance() {
  static IniConfigStore* const store = new IniConfigStore();
  return *store;
}

IniConfigStore::IniConfigStore() { InitializeCriticalSectionEx(&lock_, 0, 0); }

std::wstring IniConfigStore::Get(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                                 const std::wstring& default_value) {
  Lock lock(*this);
  Keys& keys = cache_[file][section];
  const auto cached = keys.find(key);
  if (cached != keys.end()) return cached->second;
  std::wstring value = default_value;
  // Without a file name the profile functions would fall back to a system
  // file; the value then lives in memory only.
  if (!file.empty()) {
    if (const UserFilesAccess access = EnterUserFilesScope()) {
      wchar_t buffer[kValueBuffer + 1] = {};
      GetPrivateProfileStringW(section.c_str(), key.c_str(), default_value.c_str(), buffer, kValueBuffer, file.c_str());
      value = buffer;
    }
  }
  keys[key] = value;
  return value;
}

void IniConfigStore::Set(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                         const std::wstring& value) {
  Lock lock(*this);
  cache_[file][section][key] = value;
}

void IniConfigStore::Flush() {
  Lock lock(*this);
  // The files lie in the user's roaming folder.
  const UserFilesAccess access = EnterUserFilesScope();
  if (!access) return;
  for (const auto& [file, sections] : cache_) {
    if (file.empty()) continue;
    for (const auto& [section, keys] : sections) {
      for (const auto& [key, value] : keys) {
        WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str());
      }
    }
  }
}

}  // namespace Trovel
