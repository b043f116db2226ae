/*
 * Exercises foundation helpers against the live system: token privileges, executable paths, files
 * and shell folders, resource extraction, console capture, removal of the GET_VT service and the
 * clipboard guard. The privilege test expects an elevated process and toggles SeDebugPrivilege,
 * and the service test creates a real service. Children come from test_child.exe beside this
 * executable, chosen by a command word such as print, print-nul or set-event. The resource test
 * reads a CUSTOM resource built into this executable and compares it with Payload.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "foundation/clipboard_guard.h"
#include "foundation/console_command.h"
#include "foundation/executable_path.h"
#include "foundation/file_system.h"
#include "foundation/get_vt_service.h"
#include "foundation/privileges.h"
#include "foundation/resource_file.h"
#include "foundation/scoped_handle.h"
#include "foundation/shell_folders.h"
#include "foundation/text_encoding.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

// Id of the CUSTOM resource whose bytes Payload must reproduce.
constexpr WORD kPayloadResource = 201;

// The bytes of fixtures/resource_payload.bin.
std::string Payload() {
  // The explicit length 6 keeps the leading zero byte, where a plain literal constructor would
  // stop. The whole payload is 6 + 18 + 256 = 280 bytes, the last part covering every byte value
  // once.
  std::string bytes("\x00\x01\x02\xff\x4d\x5a", 6);
  bytes += "resource payload\r\n";
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

std::string ChildCommand(const std::string& arguments) {
  // The path is quoted so a folder with spaces still parses as one program name.
  return "\"" + WideToUtf8((test_support::ExeFolder() / L"test_child.exe").wstring()) + "\" " + arguments;
}

// Whether the process token holds the privilege enabled; nothing when the
// token does not hold it at all.
std::optional<bool> PrivilegeEnabled(const wchar_t* name) {
  LUID luid{};
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return std::nullopt;
  ScopedKernelHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.receive())) return std::nullopt;
  DWORD size = 0;
  // The first call only learns the buffer size; a zero size or a failed second call gives no
  // value.
  GetTokenInformation(token.get(), TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenPrivileges, buffer.data(), size, &size)) return std::nullopt;
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& held = privileges->Privileges[i];
    // A LUID has no equality operator, so both halves are compared.
    if (held.Luid.LowPart == luid.LowPart && held.Luid.HighPart == luid.HighPart) {
      return (held.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  return std::nullopt;
}

}  // namespace

TEST(ProcessHelpers, ElevationAndPrivileges) {
  EXPECT_TRUE(IsProcessElevated());
  constexpr wchar_t kDebug[] = L"SeDebugPrivilege";
  ASSERT_TRUE(PrivilegeEnabled(kDebug).has_value()) << "an elevated token holds the debug privilege";

  // Disabling and enabling must keep the privilege in the token, so each later read still has a
  // value to compare.
  DisablePrivilege(kDebug);
  EXPECT_EQ(PrivilegeEnabled(kDebug), false);
  SetPrivilege(true, kDebug);
  EXPECT_EQ(PrivilegeEnabled(kDebug), true);
  SetPrivilege(true, L"NoSuchPrivilege");  // silent, and changes nothing else
  EXPECT_EQ(PrivilegeEnabled(kDebug), true);
  DisablePrivilege(kDebug);
  EXPECT_EQ(PrivilegeEnabled(kDebug), false);
}

TEST(ProcessHelpers, ExecutablePathAndNames) {
  const fs::path exe = GetExePath();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_TRUE(fs::exists(exe));
  EXPECT_EQ(GetExeFileName(), L"foundation_test.exe");
  EXPECT_EQ(GetExeBaseName(), L"foundation_test");
  EXPECT_EQ(GetCurrentModuleDir(), exe.parent_path().wstring());

  // PathFileName keeps the text after the last backslash, slash or drive colon. A trailing
  // separator gives an empty name.
  const std::pair<std::wstring, std::wstring> names[] = {
      {L"C:\\dir\\setup.exe", L"setup.exe"}, {L"C:/dir/sub/setup.exe", L"setup.exe"},
      {L"dir\\a/b.c.exe", L"b.c.exe"},       {L"plain.exe", L"plain.exe"},
      {L"C:setup.exe", L"setup.exe"},        {L"C:\\dir\\", L""}};
  for (const auto& [path, name] : names) EXPECT_EQ(PathFileName(path), name) << path;
}

TEST(ProcessHelpers, FilesFoldersAndShellFolders) {
  const fs::path folder = test_support::MakeTempFolder(L"file-system");
  EXPECT_TRUE(FileExists(folder.wstring())) << "a folder counts";
  EXPECT_FALSE(FileExists((folder / L"missing").wstring()));
  std::ofstream(folder / L"file.txt") << "x";
  EXPECT_TRUE(FileExists((folder / L"file.txt").wstring()));

  // CreateDirectoriesIfMissing builds every missing level. It returns true when any entry already
  // has the path, even a file, and fails when a file stands in the middle of the path.
  EXPECT_TRUE(CreateDirectoriesIfMissing((folder / L"a\\b\\c").wstring()));
  EXPECT_TRUE(fs::is_directory(folder / L"a\\b\\c"));
  EXPECT_TRUE(CreateDirectoriesIfMissing((folder / L"a").wstring())) << "already there";
  EXPECT_TRUE(CreateDirectoriesIfMissing((folder / L"file.txt").wstring())) << "any entry counts";
  EXPECT_FALSE(CreateDirectoriesIfMissing((folder / L"file.txt\\sub").wstring()));
  fs::remove_all(folder);

  const std::optional<std::wstring> app_data = GetShellFolderPath(CSIDL_APPDATA);
  ASSERT_TRUE(app_data);
  EXPECT_TRUE(fs::path(*app_data).is_absolute());
  EXPECT_FALSE(GetShellFolderPath(0x7F)) << "an unknown CSIDL gives no value";
  // The tests are expected to run in a user's profile.
  EXPECT_FALSE(IsRunningAsSystemProfile());
}

TEST(ProcessHelpers, ResourcesAreWrittenOrReportedAsFailures) {
  const fs::path folder = test_support::MakeTempFolder(L"resources");
  const fs::path target = folder / L"nested\\deeper\\payload.bin";
  HMODULE self = GetModuleHandleW(nullptr);
  // ExtractResourceToFile returns a Win32 code, 0 on success, and creates the two missing parent
  // folders of the target.
  ASSERT_EQ(ExtractResourceToFile(self, kPayloadResource, target.wstring(), L"CUSTOM"), 0u);
  EXPECT_EQ(test_support::ReadFileBytes(target), Payload());

  // Written again over an existing file.
  ASSERT_EQ(ExtractResourceToFile(self, kPayloadResource, target.wstring(), L"CUSTOM"), 0u);

  const fs::path missing = folder / L"missing.bin";
  EXPECT_EQ(ExtractResourceToFile(self, 999, missing.wstring(), L"CUSTOM"),
            static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(ExtractResourceToFile(self, kPayloadResource, missing.wstring(), L"NOSUCHTYPE"),
            static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // An empty target path or an empty resource type also fails. None of the failing calls leaves
  // missing.bin behind.
  EXPECT_NE(ExtractResourceToFile(self, kPayloadResource, L"", L"CUSTOM"), 0u);
  EXPECT_NE(ExtractResourceToFile(self, kPayloadResource, missing.wstring(), L""), 0u);
  EXPECT_FALSE(fs::exists(missing));

  // Bytes unpacked from a resource take the same way, over a longer file.
  const std::string unpacked = "unpacked";
  // as_bytes views the eight chars as std::byte, the element type WriteBytesToFile takes.
  const auto unpacked_bytes = std::as_bytes(std::span(unpacked));
  const fs::path other = folder / L"other" / L"unpacked.bin";
  // Writing 8 bytes over the 280-byte payload must leave exactly 8, so the existing file is
  // truncated, not written over in place.
  ASSERT_EQ(WriteBytesToFile(unpacked_bytes, target.wstring()), 0u);
  EXPECT_EQ(test_support::ReadFileBytes(target), unpacked);
  ASSERT_EQ(WriteBytesToFile(unpacked_bytes, other.wstring()), 0u);
  EXPECT_EQ(test_support::ReadFileBytes(other), unpacked);
  // Empty data and an empty path are both refused with ERROR_INVALID_PARAMETER, and no file is
  // created.
  EXPECT_EQ(WriteBytesToFile({}, missing.wstring()), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WriteBytesToFile(unpacked_bytes, L""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(fs::exists(missing));
  fs::remove_all(folder);
}

TEST(ProcessHelpers, ConsoleOutputIsCapturedWhole) {
  // Both streams, far beyond one 1,023-byte read.
  const std::string output = RunCommandCaptureOutput(ChildCommand("print 5000 300"));
  ASSERT_EQ(output.size(), 5300u);
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(output[i], static_cast<char>('0' + i % 10)) << i;
  EXPECT_EQ(output.substr(5000), std::string(300, 'E'));

  // The child writes abc, a zero byte and def; the text capture ends its chunk at the zero byte.
  EXPECT_EQ(RunCommandCaptureOutput(ChildCommand("print-nul")), "abc") << "a chunk ends at its first NUL";
  // A program that cannot start yields an empty string.
  EXPECT_EQ(RunCommandCaptureOutput("\"C:\\no\\such\\program.exe\" x"), "");
}

// A program that writes UTF-16 writes NUL bytes in almost every character.
TEST(ProcessHelpers, ConsoleBytesAreCapturedWithTheirNulBytes) {
  // The byte capture keeps all 7 bytes, the zero byte included.
  EXPECT_EQ(RunCommandCaptureBytes(ChildCommand("print-nul")), std::string("abc\0def", 7));
  EXPECT_EQ(RunCommandCaptureBytes(ChildCommand("print 5000 300")).size(), 5300u);
  EXPECT_EQ(RunCommandCaptureBytes("\"C:\\no\\such\\program.exe\" x"), "");
}

TEST(ProcessHelpers, AConsoleChildInheritsOnlyItsOutputPipe) {
  // Another inheritable handle of this process, as a caller may hold one.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  ScopedKernelHandle event(CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  // The handle value is passed to the child as decimal text. The child prints whether that value
  // is a handle it inherited and tries to signal it; the event staying unsignalled confirms the
  // answer.
  const auto value = reinterpret_cast<uintptr_t>(event.get());

  EXPECT_EQ(RunCommandCaptureOutput(ChildCommand("set-event " + std::to_string(value))), "not inherited");
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(ProcessHelpers, GetVtServiceIsRemovedOnlyWhenItExists) {
  EXPECT_FALSE(StopAndDeleteGetVtService()) << "no such service here";

  ScopedServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  ASSERT_TRUE(manager);
  const std::wstring binary = L"\"" + (test_support::ExeFolder() / L"test_child.exe").wstring() + L"\" exit 0";
  // A demand-start service named GET_VT is created, with the child as its binary.
  ScopedServiceHandle created(CreateServiceW(manager.get(), L"GET_VT", L"GET_VT", SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                             SERVICE_ERROR_IGNORE, binary.c_str(), nullptr, nullptr, nullptr,
                                             nullptr, nullptr));
  ASSERT_TRUE(created);
  // The creation handle is closed before the helper stops and deletes the service.
  created.reset();
  // The helper must remove the service once and return false on the next call, when there is none.
  EXPECT_TRUE(StopAndDeleteGetVtService());
  ScopedServiceHandle reopened(OpenServiceW(manager.get(), L"GET_VT", SERVICE_QUERY_STATUS));
  EXPECT_FALSE(reopened) << "the service is gone";
  EXPECT_FALSE(StopAndDeleteGetVtService());
}

TEST(ProcessHelpers, ClipboardGuardClosesTheClipboardAndFreesItsBlock) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
  ASSERT_NE(block, nullptr);
  {
    // The guard's destructor must close the opened clipboard and free the memory block.
    // GlobalFlags on a freed handle reports GMEM_INVALID_HANDLE.
    base::clipboard::ClipboardGuard guard;
    guard.opened = OpenClipboard(nullptr);
    ASSERT_TRUE(guard.opened);
    guard.memory = block;
  }
  EXPECT_EQ(GlobalFlags(block), static_cast<UINT>(GMEM_INVALID_HANDLE)) << "the block was freed";
  // Another thread can open the clipboard only when this one closed it.
  bool opened_elsewhere = false;
  std::thread([&] {
    opened_elsewhere = OpenClipboard(nullptr);
    if (opened_elsewhere) CloseClipboard();
  }).join();
  EXPECT_TRUE(opened_elsewhere);

  // ClipboardException keeps the message for what() and the Win32 code apart.
  const base::clipboard::ClipboardException error("SetClipboardData failed", ERROR_ACCESS_DENIED);
  EXPECT_STREQ(error.what(), "SetClipboardData failed");
  EXPECT_EQ(error.error_code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}
