#include "foundation/console_command.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "foundation/scoped_handle.h"
#include "foundation/text_encoding.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr DWORD kReadChunk = 1023;

// Reads what the pipe holds now, chunk by chunk.
void Drain(HANDLE pipe, bool cut_at_nul, std::string& output) {
  char chunk[kReadChunk + 1];
  DWORD available = 0;
  while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
    DWORD read = 0;
    if (!ReadFile(pipe, chunk, std::min(available, kReadChunk), &read, nullptr) || read == 0) return;
    chunk[read] = '\0';
    if (cut_at_nul) {
      output.append(chunk);  // up to the chunk's first NUL
    } else {
      output.append(chunk, read);
    }
  }
}

std::string RunAndCapture(std::string_view command_line, bool cut_at_nul) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedKernelHandle read_end, write_end;
  if (!CreatePipe(read_end.receive(), write_end.receive(), &inheritable, 0)) return {};
  // Only the write end belongs to the child.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  // The child inherits the pipe's write end and nothing else, whatever other
  // inheritable handles this process holds.
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<std::byte> list_storage(list_size);
  const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return {};
  struct ListRelease {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListRelease() { DeleteProcThreadAttributeList(list); }
  } release{attributes};
  HANDLE inherited[] = {write_end.get()};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                 nullptr, nullptr)) {
    return {};
  }

  std::wstring line = Utf8ToWide(command_line);
  line.push_back(L'\0');
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = nullptr;
  startup.StartupInfo.hStdOutput = write_end.get();
  startup.StartupInfo.hStdError = write_end.get();
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE | EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, nullptr, &startup.StartupInfo, &process)) {
    return {};
  }
  ScopedKernelHandle process_handle(process.hProcess), thread_handle(process.hThread);

  std::string output;
  for (;;) {
    const bool ended = WaitForSingleObject(process_handle.get(), kPollMs) == WAIT_OBJECT_0;
    Drain(read_end.get(), cut_at_nul, output);
    if (ended) break;
  }
  return output;
}

}  // namespace

std::string RunCommandCaptureOutput(std::string_view command_line) { return RunAndCapture(command_line, true); }

std::string RunCommandCaptureBytes(std::string_view command_line) { return RunAndCapture(command_line, false); }

std::string ConsoleOutputToUtf8(std::string_view bytes) {
  constexpr std::string_view kUtf16Mark = "\xFF\xFE";
  if (!bytes.starts_with(kUtf16Mark)) return WideToUtf8(AnsiToWide(bytes));
  bytes.remove_prefix(kUtf16Mark.size());
  std::wstring text(bytes.size() / 2, L'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return WideToUtf8(text);
}
