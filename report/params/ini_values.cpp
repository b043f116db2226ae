#include "report/params/ini_values.h"

#include <cstdint>
#include <cwchar>
#include <limits>

#include "report/params/ini_config_store.h"
#include "report/params/ini_paths.h"

namespace Trovel {
namespace {

constexpr wchar_t kLogIdKey[] = L"logid";
constexpr wchar_t kSeqTimeSection[] = L"seq_time";
constexpr wchar_t kSeqTimeKey[] = L"timestamp";
constexpr wchar_t kZero[] = L"0";

// Leading blanks and a sign are allowed, reading stops at the first other
// character, no digits read as 0; values beyond 64 bits stop at the limit.
int64_t ReadCounter(const std::wstring& text) { return std::wcstoll(text.c_str(), nullptr, 10); }

}  // namespace

std::wstring NextLogIdIn(const std::wstring& file, const std::wstring& section) {
  IniConfigStore& store = IniConfigStore::Instance();
  IniConfigStore::Lock lock(store);
  const int64_t current = ReadCounter(store.Get(file, section, kLogIdKey, kZero));
  const int64_t next = current == std::numeric_limits<int64_t>::max() ? current : current + 1;
  const std::wstring text = std::to_wstring(next);
  store.Set(file, section, kLogIdKey, text);
  store.Flush();
  return text;
}

std::wstring GetNextLogId() { return NextLogIdIn(GetTrovelConfigIniPath(), GetProcessFileName()); }

std::wstring GetSeqTime() {
  return IniConfigStore::Instance().Get(GetTvConfigIniPath(), kSeqTimeSection, kSeqTimeKey, kZero);
}

}  // namespace Trovel
