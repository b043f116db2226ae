/*
 * Reads and produces the machine-wide result of the OpenGL check. GetOpenglDemoResult returns a
 * stored value when there is one, and otherwise hands RunOpenglChecker to a detached thread
 * guarded by a per-process INIT_ONCE. RunOpenglChecker writes the checker's exit code under the
 * Env key in the 64-bit view of HKEY_LOCAL_MACHINE, where later calls in any process find it.
 */
#include "common/probes/opengl_check.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "common/probes/detached_once.h"
#include "foundation/deelevated_process.h"
#include "foundation/logger.h"
#include "foundation/multi_inst.h"
#include "foundation/product_files.h"
#include "foundation/registry.h"

namespace {

constexpr wchar_t kResultName[] = L"OpenglDemoResult";

// Shared by every call of GetOpenglDemoResult in this process; static initialization means no
// setup order is needed.
INIT_ONCE check_once = INIT_ONCE_STATIC_INIT;

// The stored QWORD is cut to 32 bits; default_value comes back when nothing is stored.
int ReadStoredResult(int default_value) {
  return static_cast<int32_t>(
      RegReadQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetEnvKey(), kResultName, default_value));
}

void RunCheckInTheBackground() { RunOpenglChecker(); }

}  // namespace

int GetOpenglDemoResult() {
  const int stored = ReadStoredResult(kNoOpenglDemoResult);
  if (stored != kNoOpenglDemoResult) return stored;
  StartDetachedOnce(check_once, RunCheckInTheBackground);
  return kNoOpenglDemoResult;
}

int RunOpenglChecker() {
  // Reading with default 1 means only an explicit stored 0 stops the run; an absent value or any
  // other result, such as 5, lets the check run again and overwrite it.
  if (ReadStoredResult(1) == 0) return 0;
  // The engine's folder under the install path, which only administrators
  // can change: the check never runs from a place other programs can write.
  const std::filesystem::path folder = MultiInst::Instance().GetProductDir(ProductType::kApplication, false);
  const std::filesystem::path checker = folder / product_files::kOpenglChecker;
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(checker, error);
  // Returns without storing anything, so a later process finds no value and tries again once the
  // program exists.
  if (error || !std::filesystem::exists(status)) return 0;

  DWORD exit_code = 0;
  const DWORD start_error =
      CreateProcessDeElevated(checker.wstring(), L"", &exit_code,
                              DeElevatedStart{.directory = folder.native(), .hidden = true, .timeout_ms = -1});
  if (start_error != ERROR_SUCCESS) {
    Log("opengl checker did not run: {}", start_error);
    return static_cast<int>(start_error);
  }
  // The DWORD is reinterpreted as signed, so an exit code of 0xFFFFFFFF is stored and returned as
  // -1.
  const int result = static_cast<int32_t>(exit_code);
  RegWriteQword(HKEY_LOCAL_MACHINE, RegView::k64, MultiInst::Instance().GetEnvKey(), kResultName, result);
  return result;
}
