// Test stand-ins for the product's process-wide settings: a product of its
// own name (so its registry key, install folder and AppData folder belong to
// one test alone) and a log file of its own.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

// Points the product settings at a product named "PelloraTest-<pid>-<n>"
// whose "InstallPath" is a fresh temporary folder; removes its keys under
// both roots and its folders again.
class TestProduct {
 public:
  TestProduct();
  ~TestProduct();
  TestProduct(const TestProduct&) = delete;
  TestProduct& operator=(const TestProduct&) = delete;

  const std::wstring& key() const { return key_; }
  const std::filesystem::path& install_root() const { return install_root_; }

 private:
  std::wstring key_;
  std::filesystem::path install_root_;
  std::filesystem::path appdata_root_;
};

// Starts the process's logger with its temporary folder moved to a fresh
// folder. The logger runs once per process, so a test program that checks
// log lines makes one capture per process (ctest runs each test alone).
class LogCapture {
 public:
  LogCapture();
  // Stops the logger and returns the whole file.
  std::string StopAndRead();

 private:
  std::filesystem::path folder_;
};

}  // namespace test_support
