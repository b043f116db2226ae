// Threads that are still running when the entry function returns (a job left
// running after the exit's bounded wait, the environment report) keep using
// the process-wide objects while the process exits: those objects must still
// be there after the static destructors have run.
#include <gtest/gtest.h>

#include "tests/support/process_runner.h"

TEST(ExitLifetime, ProcessWideObjectsOutliveTheStaticDestructors) {
  const auto result =
      test_support::RunChild(L"\"" + (test_support::ExeFolder() / L"exit_lifetime_child.exe").wstring() + L"\"");
  ASSERT_TRUE(result.finished);
  EXPECT_EQ(result.exit_code, 0u) << "bits: 1 configuration, 2 product settings, 4 board maker, 8 libcurl "
                                     "cleaned up; 200 the exit check never ran";
}
