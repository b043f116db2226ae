#include "foundation/shell_execute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

namespace {

// What the checks below read from a token.
struct TokenFacts {
  LUID id{};
  DWORD integrity = 0;                   // the level's last sub-authority
  DWORD administrators = 0;  // the group's attributes
};

TokenFacts ReadToken(HANDLE token) {
  TokenFacts facts;
  std::vector<BYTE> buffer(8192);
  DWORD size = 0;
  TOKEN_STATISTICS statistics{};
  if (GetTokenInformation(token, TokenStatistics, &statistics, sizeof statistics, &size)) facts.id = statistics.TokenId;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    const PSID level = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    facts.integrity = *GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1);
  }
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size);
  if (GetTokenInformation(token, TokenGroups, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    const auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      if (EqualSid(groups->Groups[i].Sid, administrators)) facts.administrators = groups->Groups[i].Attributes;
    }
  }
  return facts;
}

// Stands in for the call that sets the token's integrity level, records the
// label it is given and the token it is given for, and passes them on (or
// fails the way the call fails).
class LabelRecorder {
 public:
  explicit LabelRecorder(bool fail = false) {
    SetTokenLabelSetterForTesting([this, fail](HANDLE token, const TOKEN_MANDATORY_LABEL& label, DWORD size) {
      const PSID level = label.Label.Sid;
      levels.push_back(*GetSidSubAuthority(level, *GetSidSubAuthorityCount(level) - 1));
      attributes.push_back(label.Label.Attributes);
      tokens.push_back(ReadToken(token));
      if (fail) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      return SetTokenInformation(token, TokenIntegrityLevel, const_cast<TOKEN_MANDATORY_LABEL*>(&label), size);
    });
  }
  ~LabelRecorder() { SetTokenLabelSetterForTesting({}); }

  std::vector<DWORD> levels;
  std::vector<DWORD> attributes;
  std::vector<TokenFacts> tokens;
};

}  // namespace

// Wine keeps every token at high integrity whatever it is asked (and every
// privilege), so the level is checked where it is set; the Administrators
// group shows on the token itself.
TEST(DeElevatedProcess, TheTokenHasNoAdministratorRightsAndIsLoweredToMediumIntegrity) {
  LabelRecorder recorder;
  DWORD error = 12345;
  const ScopedKernelHandle token = CreateDeElevatedToken(&error);
  ASSERT_TRUE(token.valid());
  EXPECT_EQ(error, 0u);
  const TokenFacts facts = ReadToken(token.get());
  EXPECT_NE(facts.administrators & SE_GROUP_USE_FOR_DENY_ONLY, 0u);
  EXPECT_EQ(facts.administrators & SE_GROUP_ENABLED, 0u);

  ASSERT_EQ(recorder.levels.size(), 1u) << "the integrity level was never set";
  EXPECT_EQ(recorder.levels[0], static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID));
  EXPECT_EQ(recorder.attributes[0], static_cast<DWORD>(SE_GROUP_INTEGRITY));
  EXPECT_EQ(recorder.tokens[0].id.LowPart, facts.id.LowPart) << "set on another token";
  EXPECT_EQ(recorder.tokens[0].id.HighPart, facts.id.HighPart);
}

TEST(DeElevatedProcess, NothingStartsWhenTheIntegrityLevelCannotBeLowered) {
  LabelRecorder failing(true);
  DWORD error = 0;
  EXPECT_FALSE(CreateDeElevatedToken(&error).valid());
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DWORD exit_code = 77;
  EXPECT_EQ(CreateProcessDeElevated(Child(), L"exit 3", &exit_code), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(exit_code, 77u) << "the program ran at the installer's integrity";
}

// The child reports the token it runs with: the Administrators group for
// deny only, and the integrity level of the token made for it.
TEST(DeElevatedProcess, AProgramStartedThatWayRunsWithTheToken) {
  DWORD error = 0;
  const ScopedKernelHandle token = CreateDeElevatedToken(&error);
  ASSERT_TRUE(token.valid());
  DWORD report = 0;
  ASSERT_EQ(CreateProcessDeElevated(Child(), L"token", &report), 0u);
  EXPECT_EQ(report & 3u, 2u) << "Administrators enabled (1) or not for deny only";
  EXPECT_EQ(report & ~3u, ReadToken(token.get()).integrity);
}

TEST(ComRegistration, RegistersThroughTheSystemsRegsvr32) {
  const fs::path server = test_support::ExeFolder() / L"test_com_server.dll";
  ASSERT_TRUE(fs::exists(server));
  EXPECT_EQ(RegisterComDll(server.wstring()), 0u);
  const DWORD not_a_dll = RegisterComDll(Child());
  EXPECT_NE(not_a_dll, 0u);
  EXPECT_NE(not_a_dll, 0xFFFFFFFFu) << "regsvr32 itself started";
}
