#include "foundation/shell_execute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/com_registration.h"
#include "foundation/deelevated_process.h"
#include "foundation/scoped_handle.h"
#include "tests/support/process_runner.h"

namespace fs = std::filesystem;

namespace {

std::wstring Child() { return (test_support::ExeFolder() / L"test_child.exe").wstring(); }

// An event the child waits for, released by the test once it has seen
// the child outlive its wait.
class ReleaseEvent {
 public:
  explicit ReleaseEvent(const wchar_t* what)
      : name_(std::wstring(L"Local\\pellora-test-") + what + L"-" + std::to_wstring(GetCurrentProcessId()) +
              L"-" + std::to_wstring(GetTickCount64())),
        event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}
  ~ReleaseEvent() { SetEvent(event_.get()); }
  const std::wstring& name() const { return name_; }
  bool valid() const { return event_.valid(); }

 private:
  std::wstring name_;
  ScopedKernelHandle event_;
};

}  // namespace

TEST(ShellExecute, ReturnsTheExitCodeOrStillActive) {
  EXPECT_EQ(ShellExecuteOpen(Child(), L"exit 42", true, L"", false, 30000), 42u);
  EXPECT_EQ(ShellExecuteOpen(Child(), L"exit 0", true, L"", true, -1), 0u) << "negative waits without limit";
  EXPECT_EQ(ShellExecuteOpenWait(Child(), L"exit 7"), 7u);

  ReleaseEvent release(L"outlives");
  ASSERT_TRUE(release.valid());
  EXPECT_EQ(ShellExecuteOpen(Child(), L"wait " + release.name() + L" 5", true, L"", false, 200),
            static_cast<DWORD>(STILL_ACTIVE));
}

TEST(ShellExecute, WithoutWaitingOnlyTheStartCounts) {
  ReleaseEvent release(L"nowait");
  ASSERT_TRUE(release.valid());
  EXPECT_EQ(ShellExecuteOpen(Child(), L"wait " + release.name() + L" 5", false, fs::temp_directory_path().wstring(),
                             false, 0),
            0u);
  const std::wstring missing = (test_support::ExeFolder() / L"no-such-program.exe").wstring();
  EXPECT_EQ(ShellExecuteOpen(missing, L"", false, L"", false, 0), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ShellExecuteOpen(missing, L"", true, L"", false, 1000), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ShellExecuteOpen(L"C:\\no\\such\\folder\\program.exe", L"", false, L"", false, 0),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(DeElevatedProcess, RunsTheProgramAndGivesItsExitCode) {
  DWORD exit_code = 0;
  EXPECT_EQ(CreateProcessDeElevated(Child(), L"exit 1000", &exit_code), 0u);
  EXPECT_EQ(exit_code, 1000u);
  EXPECT_EQ(CreateProcessDeElevated(Child(), L"exit 3"), 0u) << "the exit code is optional";

  ReleaseEvent release(L"deelevated");
  ASSERT_TRUE(release.valid());
  exit_code = 0;
  // Waits its 5 seconds, then reports the child as still running.
  EXPECT_EQ(CreateProcessDeElevated(Child(), L"wait " + release.name() + L" 5", &exit_code), 0u);
  EXPECT_EQ(exit_code, static_cast<DWORD>(STILL_ACTIVE));

  exit_code = 77;
  EXPECT_EQ(CreateProcessDeElevated(L"C:\\no\\such\\program.exe", L"", &exit_code),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(exit_code, 77u) << "untouched when nothing ran";
}

TEST(ComRegistration, RegistersThroughTheSystemsRegsvr32) {
  const fs::path server = test_support::ExeFolder() / L"test_com_server.dll";
  ASSERT_TRUE(fs::exists(server));
  EXPECT_EQ(RegisterComDll(server.wstring()), 0u);
  const DWORD not_a_dll = RegisterComDll(Child());
  EXPECT_NE(not_a_dll, 0u);
  EXPECT_NE(not_a_dll, 0xFFFFFFFFu) << "regsvr32 itself started";
}
