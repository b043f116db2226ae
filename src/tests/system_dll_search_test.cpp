// A program that carries the installer's first step finds DLLs named without
// a path only in the system folder, never beside itself: "planted_probe.dll"
// lies in this program's folder, and Wine, which prefers its own copies of
// system DLLs, loads such a vendor's DLL from wherever the search finds it.
#include <windows.h>

#include <gtest/gtest.h>

#include "foundation/scoped_handle.h"
#include "tests/support/process_runner.h"

TEST(SystemDllSearch, ADllBesideTheProgramIsNotFoundByItsName) {
  const std::wstring beside = (test_support::ExeFolder() / L"planted_probe.dll").wstring();
  ScopedModule by_path(LoadLibraryExW(beside.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR));
  ASSERT_TRUE(by_path) << "the planted DLL loads when asked by its full path";
  by_path.reset();

  ScopedModule by_name(LoadLibraryW(L"planted_probe.dll"));
  EXPECT_FALSE(by_name) << "found beside the program";

  ScopedModule system(LoadLibraryW(L"winhttp.dll"));
  EXPECT_TRUE(system) << "system DLLs are still found";
}
