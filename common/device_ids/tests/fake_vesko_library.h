// A copy of the test stand-in for "vesko.dll" in a folder of the test's
// choosing, loaded by the test itself so that it can set the copy's answers
// before the code under test loads the same file.
#pragma once

#include <windows.h>

#include <filesystem>

#include "common/device_ids/tests/fake_vesko/fake_vesko_control.h"

namespace test_support {

// The built stand-ins: the full one, or the one without "a1".
std::filesystem::path BuiltFakeVesko(bool with_init = true);

// The engine's versioned folder of the current test product, where the
// product looks for the library.
std::filesystem::path ProductLibraryFolder();

class FakeVesko {
 public:
  // Copies the stand-in into `folder` (made when missing) as "vesko.dll" and
  // loads it.
  explicit FakeVesko(const std::filesystem::path& folder, bool with_init = true);
  ~FakeVesko();
  FakeVesko(const FakeVesko&) = delete;
  FakeVesko& operator=(const FakeVesko&) = delete;

  HMODULE module() const { return module_; }
  FakeVeskoControl& control() const { return *control_; }
  // Delivers the record to every callback "c" holds, and waits for it.
  void Answer() const { answer_(); }

 private:
  HMODULE module_ = nullptr;
  FakeVeskoControl* control_ = nullptr;
  FakeVeskoAnswerExport answer_ = nullptr;
};

// Sets a record's first field (and second, when given).
void SetRecord(char (&record)[kFakeVeskoRecordSize], const char* first, const char* second = "");

}  // namespace test_support
