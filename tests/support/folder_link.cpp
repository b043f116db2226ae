#include "tests/support/folder_link.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/process_runner.h"

namespace test_support {

namespace {

// Wine's own path conversions, exported by its kernel32.
using ToUnixPath = char*(CDECL*)(const wchar_t*);
using ToDosPath = wchar_t*(CDECL*)(const char*);

constexpr auto kLinkWait = std::chrono::seconds(10);
constexpr auto kLinkPoll = std::chrono::milliseconds(5);

template <typename Function>
Function WineExport(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring UnixPath(const std::filesystem::path& path) {
  const auto to_unix = WineExport<ToUnixPath>("wine_get_unix_file_name");
  if (!to_unix) return {};
  char* unix_path = to_unix(std::filesystem::absolute(path).c_str());
  if (!unix_path) return {};
  // UTF-8, as the Unix side names files: names that are not ASCII stay
  // whole on the command line of the Unix program that makes the link.
  const int length = MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, nullptr, 0);
  std::wstring text(length > 0 ? length - 1 : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, unix_path, -1, text.data(), length);
  HeapFree(GetProcessHeap(), 0, unix_path);
  return text;
}

}  // namespace

bool IsLink(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace {

// Runs the Unix program `program` with `arguments` and waits until `done`
// says of `link` that it did its work.
bool RunUnixTool(const char* program, const std::wstring& arguments, const std::filesystem::path& link,
                 bool (*done)(const std::filesystem::path&)) {
  const auto to_dos = WineExport<ToDosPath>("wine_get_dos_file_name");
  if (!to_dos) return false;
  wchar_t* dos_path = to_dos(program);
  if (!dos_path) return false;
  const std::wstring tool(dos_path);
  HeapFree(GetProcessHeap(), 0, dos_path);

  std::wstring command = arguments;
  STARTUPINFOW startup{sizeof startup};
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  // Wine gives no usable handle of a Unix process: watch for its result.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + kLinkWait;
  while (!done(link)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLinkPoll);
  }
  return true;
}

bool Exists(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool Gone(const std::filesystem::path& path) { return !Exists(path); }

// Runs "ln -s" for `link` and waits until `made` says the link is there.
bool MakeUnixLink(const std::filesystem::path& link, const std::filesystem::path& target,
                  bool (*made)(const std::filesystem::path&)) {
  const std::wstring link_unix = UnixPath(link), target_unix = UnixPath(target);
  if (link_unix.empty() || target_unix.empty()) return false;
  return RunUnixTool("/bin/ln", L"ln -s -- \"" + target_unix + L"\" \"" + link_unix + L"\"", link, made);
}

}  // namespace

bool MakeFolderLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  return MakeUnixLink(link, target, IsLink);
}

bool MakeFileLink(const std::filesystem::path& link, const std::filesystem::path& target) {
  return MakeUnixLink(link, target, Exists);
}

bool RemoveLink(const std::filesystem::path& link) {
  // Also a link whose target is gone, which no longer shows as there.
  const std::wstring link_unix = UnixPath(link);
  if (link_unix.empty()) return false;
  // No "-r": a link to a folder goes as itself, the folder stays.
  return RunUnixTool("/bin/rm", L"rm -f -- \"" + link_unix + L"\"", link, Gone);
}

bool CanRename(const std::filesystem::path& path) {
  const std::filesystem::path moved = path.wstring() + L"-moved";
  if (!MoveFileExW(path.c_str(), moved.c_str(), 0)) return false;
  MoveFileExW(moved.c_str(), path.c_str(), 0);
  return true;
}

bool RemovedAsALink(const std::filesystem::path& path) { return !std::filesystem::exists(path) || IsLink(path); }

std::filesystem::path MakeLinkTarget() {
  const std::filesystem::path target = MakeTempFolder(L"link-target");
  std::filesystem::create_directories(target / L"sub");
  std::ofstream(target / L"keep.txt") << "keep";
  std::ofstream(target / L"sub" / L"keep.txt") << "keep";
  return target;
}

bool LinkTargetIntact(const std::filesystem::path& target) {
  return std::filesystem::exists(target / L"keep.txt") && std::filesystem::exists(target / L"sub" / L"keep.txt");
}

std::set<std::string> FolderContents(const std::filesystem::path& folder) {
  std::set<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::u8string relative = std::filesystem::relative(entry.path(), folder).u8string();
    std::string line(relative.begin(), relative.end());
    if (entry.is_regular_file()) line += "=" + ReadFileBytes(entry.path());
    entries.insert(line);
  }
  return entries;
}

}  // namespace test_support
