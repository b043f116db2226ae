// Test helpers around the shell: a shell folder pointed at a test's own
// folder for as long as the test runs, the target and arguments read back
// from a link file, and the removal of the .apk association. Tests using
// them hold the "shell_integration" lock.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/registry.h"

inline constexpr wchar_t kShellFoldersKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Points one shell folder at `folder` and puts the old value back.
class ShellFolderRedirect {
 public:
  ShellFolderRedirect(HKEY root, const wchar_t* name, const std::filesystem::path& folder) : root_(root), name_(name) {
    DWORD type = 0;
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(root_, kShellFoldersKey, name_, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &type,
                     value, &size) == ERROR_SUCCESS) {
      old_ = value;
      old_type_ = type;
    }
    RegSetKeyValueW(root_, kShellFoldersKey, name_, REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.wstring().size() + 1) * sizeof(wchar_t)));
  }
  ~ShellFolderRedirect() {
    if (old_) {
      RegSetKeyValueW(root_, kShellFoldersKey, name_, old_type_, old_->c_str(),
                      static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteKeyValueW(root_, kShellFoldersKey, name_);
    }
  }

 private:
  HKEY root_;
  const wchar_t* name_;
  std::optional<std::wstring> old_;
  DWORD old_type_ = REG_EXPAND_SZ;
};

struct LinkContents {
  std::wstring target;
  std::wstring arguments;
};

inline std::optional<LinkContents> ReadLink(const std::filesystem::path& path) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  Microsoft::WRL::ComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) ||
      FAILED(link.As(&file)) || FAILED(file->Load(path.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  wchar_t target[MAX_PATH] = {};
  wchar_t arguments[1024] = {};
  link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, 1024);
  return LinkContents{target, arguments};
}

// A link file to `target` saved at `path` by the shell, as another program
// would leave one.
inline bool SaveLinkFile(const std::filesystem::path& path, const std::wstring& target) {
  Microsoft::WRL::ComPtr<IShellLinkW> link;
  Microsoft::WRL::ComPtr<IPersistFile> file;
  return SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link))) &&
         SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link.As(&file)) &&
         file->Save(path.c_str(), TRUE) == S_OK;
}

// The .apk extension and its ProgID under both roots.
inline void DeleteApkKeys() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    RegDeleteKeyRecursive(root, RegView::k64, L"Software\\Classes\\.apk");
    RegDeleteKeyRecursive(root, RegView::k64, L"Software\\Classes\\Pellora.apk");
  }
}
