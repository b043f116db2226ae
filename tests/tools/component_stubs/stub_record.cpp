#include "tests/tools/component_stubs/stub_record.h"

#include <windows.h>

#include <fstream>
#include <string>

namespace stub {

std::filesystem::path OwnFolder() {
  wchar_t path[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return std::filesystem::path(path).parent_path();
}

std::wstring ArgumentsText() {
  const std::wstring line = GetCommandLineW();
  size_t position = 0;
  if (!line.empty() && line[0] == L'"') {
    position = line.find(L'"', 1);
    position = position == std::wstring::npos ? line.size() : position + 1;
  } else {
    position = line.find_first_of(L" \t");
    if (position == std::wstring::npos) position = line.size();
  }
  while (position < line.size() && (line[position] == L' ' || line[position] == L'\t')) ++position;
  return line.substr(position);
}

void AppendLine(const std::filesystem::path& file, const std::wstring& line) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                       nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), text.data(), size, nullptr, nullptr);
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text << '\n';
}

size_t RecordedLineCount(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace stub
