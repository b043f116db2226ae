/*
 * Tests the OpenGL check with a fake checker copied into the engine folder under the real
 * program's name. The fake appends its working folder to runs.log and exits with 3, so the log
 * both counts runs and shows where they ran. RunTable drives RunOpenglChecker directly from
 * prepared registry and file states. The background test goes through GetOpenglDemoResult and
 * waits on a registry change notification rather than sleeping.
 */
#include "common/probes/opengl_check.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/multi_inst.h"
#include "foundation/registry.h"
#include "foundation/scoped_handle.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace fs = std::filesystem;

namespace {

constexpr wchar_t kResult[] = L"OpenglDemoResult";
// The default for StoredResult, outside every result the cases use, so seeing it means nothing was
// stored.
constexpr int64_t kAbsent = 0x7FFF0000;

fs::path EngineFolder() { return MultiInst::Instance().GetProductDir(ProductType::kApplication, false); }

void PlaceFakeChecker() {
  fs::create_directories(EngineFolder());
  fs::copy_file(test_support::ExeFolder() / L"fake_opengl_checker.exe", EngineFolder() / L"opengl_checker.exe");
}

// The working folders of the fake checker's runs, one per run.
std::vector<std::wstring> CheckerRuns() {
  std::vector<std::wstring> runs;
  // A missing log opens in a failed state and yields no lines, which reads as zero runs.
  std::wifstream log(EngineFolder() / L"runs.log");
  for (std::wstring line; std::getline(log, line);) runs.push_back(line);
  return runs;
}

int64_t StoredResult() {
  return RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetEnvKey(), kResult, kAbsent);
}

enum class Checker { kNone, kFake, kNotAProgram };

TEST(OpenglCheck, RunTable) {
  using enum Checker;
  const struct {
    const char* name;
    std::optional<int64_t> stored_before;
    Checker checker;
    int result;
    int64_t stored_after;
    size_t runs;
  } cases[] = {
      {"stored 0 is final", 0, kFake, 0, 0, 0},
      {"missing program stores nothing", std::nullopt, kNone, 0, kAbsent, 0},
      {"the checker's exit code is stored", std::nullopt, kFake, 3, 3, 1},
      {"another stored result runs it again", 5, kFake, 3, 3, 1},
      {"a program that does not start stores nothing", std::nullopt, kNotAProgram, ERROR_BAD_EXE_FORMAT, kAbsent, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TestProduct product;
    if (c.stored_before) {
      RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetEnvKey(), kResult, *c.stored_before);
    }
    if (c.checker == kFake) PlaceFakeChecker();
    // A text file under the checker's name: creating the process fails with ERROR_BAD_EXE_FORMAT,
    // which is returned, and nothing is stored.
    if (c.checker == kNotAProgram) {
      fs::create_directories(EngineFolder());
      std::ofstream(EngineFolder() / L"opengl_checker.exe") << "not a program";
    }
    EXPECT_EQ(RunOpenglChecker(), c.result);
    EXPECT_EQ(StoredResult(), c.stored_after);
    const std::vector<std::wstring> runs = CheckerRuns();
    ASSERT_EQ(runs.size(), c.runs);
    if (!runs.empty()) {
      // The checker must have been started with the engine folder as its working directory.
      EXPECT_EQ(fs::path(runs[0]), EngineFolder()) << "runs in the engine's folder";
    }
  }
}

TEST(OpenglCheck, NoStoredResultRunsTheCheckOnceInTheBackground) {
  test_support::TestProduct product;
  PlaceFakeChecker();
  const std::wstring env_key = MultiInst::Instance().GetEnvKey();
  // The watch is armed before the first call, so the background write cannot land before the
  // notification exists; the asynchronous notification signals the manual-reset event.
  ScopedRegKey watched;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, env_key.c_str(), 0, nullptr, 0, KEY_NOTIFY | KEY_WOW64_64KEY, nullptr,
                            watched.receive(), nullptr),
            ERROR_SUCCESS);
  ScopedKernelHandle stored(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_EQ(RegNotifyChangeKeyValue(watched.get(), FALSE, REG_NOTIFY_CHANGE_LAST_SET, stored.get(), TRUE),
            ERROR_SUCCESS);

  EXPECT_EQ(GetOpenglDemoResult(), kNoOpenglDemoResult);
  // The background run may already have stored 3 before this call, so either answer is valid; this
  // call must not start a second run.
  const int second = GetOpenglDemoResult();
  EXPECT_TRUE(second == kNoOpenglDemoResult || second == 3) << second;
  // Waits up to 60 seconds for a value to be set under the Env key.
  ASSERT_EQ(WaitForSingleObject(stored.get(), 60000), WAIT_OBJECT_0) << "the background check stored nothing";

  EXPECT_EQ(GetOpenglDemoResult(), 3);
  // The INIT_ONCE kept the checker to one run even though no result was stored during the second
  // call.
  EXPECT_EQ(CheckerRuns().size(), 1u) << "one run per process";
}

// A stored 0 short-circuits both entry points: GetOpenglDemoResult returns it without starting a
// run, and RunOpenglChecker returns 0 before looking for the program.
TEST(OpenglCheck, AStoredZeroIsReturnedAndNothingRuns) {
  test_support::TestProduct product;
  PlaceFakeChecker();
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetEnvKey(), kResult, 0);
  EXPECT_EQ(GetOpenglDemoResult(), 0);
  EXPECT_EQ(RunOpenglChecker(), 0);
  EXPECT_TRUE(CheckerRuns().empty());
}

}  // namespace
