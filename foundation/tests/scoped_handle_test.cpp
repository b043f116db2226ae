#include "foundation/scoped_handle.h"

#include <gtest/gtest.h>

TEST(ScopedHandle, ClosesOnScopeEndAndMovesOwnership) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(raw, nullptr);
  HANDLE duplicate = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), raw, GetCurrentProcess(), &duplicate, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  {
    ScopedKernelHandle owner(duplicate);
    ScopedKernelHandle moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_TRUE(moved.valid());
  }
  // The duplicate is closed: using it fails, the original still works.
  EXPECT_FALSE(SetEvent(duplicate));
  EXPECT_TRUE(SetEvent(raw));
  CloseHandle(raw);
}

TEST(ScopedHandle, FileHandlesTreatInvalidHandleValueAsEmpty) {
  ScopedFileHandle file(CreateFileW(L"Z:\\no\\such\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(file.valid());
  EXPECT_EQ(file.release(), INVALID_HANDLE_VALUE);
}
