/*
 * Finds the stub folder by walking up from the test executable, and reads stub recordings back as
 * lines.
 */
#include "tests/support/component_stubs.h"

#include <sstream>
#include <system_error>

#include "tests/support/process_runner.h"

namespace test_support {

std::filesystem::path ComponentStubFolder() {
  // Stops before the bare root, which has no relative path; the error_code overload treats
  // unreadable folders as absent.
  for (std::filesystem::path folder = ExeFolder(); folder.has_relative_path(); folder = folder.parent_path()) {
    std::error_code error;
    const std::filesystem::path stubs = folder / L"component_stubs";
    if (std::filesystem::is_directory(stubs, error)) return stubs;
  }
  return {};
}

std::vector<std::string> RecordedLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(ReadFileBytes(file));
  for (std::string line; std::getline(text, line);) {
    // Drops carriage returns so CRLF recordings compare equal to plain text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace test_support
