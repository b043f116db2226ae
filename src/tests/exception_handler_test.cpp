// The crash handler: a line for every exception it sees, first chance, while
// the exception goes on as if the handler were not there; and it never waits
// for the log.
#include "src/tool/exception_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "foundation/logger.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_product.h"

namespace {

constexpr DWORD kTestException = 0xE0001234;  // 3758101044

// Stands after the crash handler and lets the test's own exception go on
// where it was raised.
LONG WINAPI ResumeTestException(EXCEPTION_POINTERS* exception) {
  return exception->ExceptionRecord->ExceptionCode == kTestException ? EXCEPTION_CONTINUE_EXECUTION
                                                                     : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

TEST(ExceptionHandler, EveryExceptionLeavesALineAndGoesOn) {
  test_support::LogCapture capture;
  void* crash_handler = AddVectoredExceptionHandler(0, ExceptionHandler);
  void* resume = AddVectoredExceptionHandler(0, ResumeTestException);

  bool caught = false;
  try {
    throw std::runtime_error("caught inside the program");
  } catch (const std::runtime_error&) {
    caught = true;
  }
  RaiseException(kTestException, 0, 0, nullptr);

  RemoveVectoredExceptionHandler(resume);
  RemoveVectoredExceptionHandler(crash_handler);
  const std::string log = capture.StopAndRead();
  EXPECT_TRUE(caught) << "the handler does not change how an exception is handled";
  // The C++ runtime raises its exceptions with the code "GCC ".
  EXPECT_NE(log.find("[ExceptionHandler]: Crash!!!, exception code: 541541187, exception address: 0x"),
            std::string::npos)
      << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\[ExceptionHandler\]: Crash!!!, exception code: 3758101044, exception address: 0x[0-9a-f]+)")))
      << log;
}

TEST(ExceptionHandler, ABusyLogDropsTheLineInsteadOfWaiting) {
  test_support::LogCapture capture;
  // The writer first takes the start banner off the queue; once it is in the
  // file the writer waits idle, so only the test holds the queue's lock below.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (test_support::ReadFileBytes(Logger::Instance().path()).find("log start") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xE0005678;  // 3758118520
  record.ExceptionAddress = &record;
  EXCEPTION_POINTERS pointers{&record, nullptr};

  LONG verdict = 0;
  {
    const auto held = Logger::Instance().HoldQueueForTesting();
    std::thread raising([&] { verdict = ExceptionHandler(&pointers); });
    raising.join();
  }
  record.ExceptionCode = 0xE0009ABC;  // 3758135996
  const LONG later = ExceptionHandler(&pointers);

  const std::string log = capture.StopAndRead();
  EXPECT_EQ(verdict, EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(later, EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(log.find("exception code: 3758118520"), std::string::npos) << log;
  EXPECT_NE(log.find("exception code: 3758135996"), std::string::npos) << log;
}
