// The cache through which the library reads and writes its two INI files
// (the log-id counter and the sequence time): a value is read from its file
// once per process, and a flush writes every cached value back, both inside
// the host's user-files scope (the files lie in the user's roaming folder,
// report/params/ini_paths.h). One lock
// guards every operation; callers that must read and write in one step hold
// it across both (it is re-entrant).
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace Trovel {

class IniConfigStore {
 public:
  // Made on first use and never destroyed.
  static IniConfigStore& Instance();

  // The cached value, else the file's (at most 258 characters), else
  // `default_value`; the result is cached. An empty file path reads no file.
  std::wstring Get(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                   const std::wstring& default_value);
  void Set(const std::wstring& file, const std::wstring& section, const std::wstring& key,
           const std::wstring& value);
  // Writes every cached value to its file; write failures are ignored, and
  // values without a file stay in memory.
  void Flush();

  class Lock {
   public:
    explicit Lock(IniConfigStore& store) : store_(store) { EnterCriticalSection(&store_.lock_); }
    ~Lock() { LeaveCriticalSection(&store_.lock_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    IniConfigStore& store_;
  };

  IniConfigStore(const IniConfigStore&) = delete;
  IniConfigStore& operator=(const IniConfigStore&) = delete;

 private:
  IniConfigStore();

  using Keys = std::map<std::wstring, std::wstring>;
  using Sections = std::map<std::wstring, Keys>;

  CRITICAL_SECTION lock_;
  std::map<std::wstring, Sections> cache_;
};

}  // namespace Trovel
